#pragma once

#include <cstddef>
#include <memory>

namespace Orlo::AppEngine {

class CXMLNamedAttributes;

// What the XML reader reports while it reads one document. Texts are UTF-8 and valid only for
// the call; lines count from 1.
class IXmlReaderHandler
{
public:
    virtual void OnStartElement(const char* name, CXMLNamedAttributes& attributes) = 0;
    virtual void OnEndElement(const char* name) = 0;
    virtual void OnWarning(int line, const char* message) = 0;
    virtual void OnError(int line, const char* message) = 0;
    virtual void OnFatalError(int line, const char* message) = 0;
    virtual ~IXmlReaderHandler() = default;
};

enum class EXmlReadResult
{
    kRead, // the document was read (errors, if any, went to the handler)
    kOutOfMemory,
    kInternalError, // the library failed in another way
};

// A SAX reader for one document held in memory, hardened for documents from anywhere: no DTD or
// external entity is ever loaded (every external entity reads as empty), nothing is validated,
// nothing is fetched from the network and entity expansions are limited. One thread at a time;
// readers may nest (a handler may read another document while this one is being read).
class CXmlReader final
{
public:
    static constexpr unsigned kEntityExpansionLimit = 10000;

    explicit CXmlReader(IXmlReaderHandler& handler);
    ~CXmlReader();
    CXmlReader(const CXmlReader&) = delete;
    CXmlReader& operator=(const CXmlReader&) = delete;

    // The bytes are borrowed for the call; the encoding is detected (UTF-8 unless declared).
    EXmlReadResult Read(const char* bytes, std::size_t size);
    // The line the reader is at, 0 outside Read.
    int GetCurrentLine() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Orlo::AppEngine
