#pragma once

#include <cstddef>
#include <memory>

#include "win32/gdi.h"

typedef struct _cairo_font_face cairo_font_face_t;

namespace Orlo::Graphics {

// Cairo faces resolved from font descriptions, kept so that a description is looked up in
// fontconfig once rather than for every text drawn or measured. Holds at most its capacity,
// dropping the least recently used. Thread-safe.
class CFontFaceCache
{
public:
    static constexpr size_t kDefaultCapacity = 256;

    explicit CFontFaceCache(size_t capacity = kDefaultCapacity);
    CFontFaceCache(const CFontFaceCache&) = delete;
    CFontFaceCache& operator=(const CFontFaceCache&) = delete;
    ~CFontFaceCache();

    // A reference for the caller (cairo_font_face_destroy releases it); null when nothing resolves.
    cairo_font_face_t* GetFace(const Win32::LOGFONTW& font);
    cairo_font_face_t* GetFace(Win32::HFONT font);

    // Forgets every face: the fonts a family resolves to have changed.
    void Clear();
    size_t GetSize() const;
    size_t GetCapacity() const;

    static CFontFaceCache& GetInstance();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Orlo::Graphics
