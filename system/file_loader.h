#pragma once

// What a file dialog needs of a file format it opens or saves: the file types to offer, where to
// start, and the loading or saving itself.
namespace Orlo::System {

class IFileLoader
{
public:
    // Patterns separated by ";", such as "*.fxp;*.fxb".
    virtual const char* GetFileTypes() const = 0;
    // "" when there is none.
    virtual const char* GetDefaultFolder() const = 0;
    virtual bool LoadFile(const char* path) = 0;
    virtual ~IFileLoader() = default;
};

class IFileSaver
{
public:
    virtual const char* GetFileTypes() const = 0;
    virtual const char* GetDefaultFolder() const = 0;
    virtual bool SaveFile(const char* path) = 0;
    virtual ~IFileSaver() = default;
};

} // namespace Orlo::System
