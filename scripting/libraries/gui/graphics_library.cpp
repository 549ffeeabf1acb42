/*
 * Gives AngelScript code a drawing API in Ol::Graphics: bitmaps to load, create, draw on and save,
 * and contexts that draw on a bitmap or on the canvas's current surface. RegisterGraphicsLibrary
 * binds script declarations to small adapters; the drawing ones go from a handle to the shared
 * SContextState, check that its surface is still alive, and only then forward to the Graphics
 * interfaces. The state can outlive the surface, so a handle kept too long raises a script
 * exception instead of reaching a deleted object. Pixels and text layouts are charged to the
 * scripts' memory budget.
 */
#include "scripting/libraries/gui/graphics_library.h"

#include "core/memory_share.h"
#include "graphics/bitmap.h"
#include "graphics/cairo_bitmap.h"
#include "graphics/draw_surface.h"
#include "graphics/svg_image.h"
#include "gui/gui_utilities.h"
#include "scripting/libraries/file_access.h"
#include "scripting/libraries/script_memory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Orlo::AngelScriptEngine {

namespace {

// Largest side CreateScriptBitmap accepts. At 32 bits a pixel, 16384 by 16384 takes 65536 bytes a
// row and 1 GiB in all, so PixelBytes cannot overflow even a 32-bit size_t for such a bitmap.
constexpr int kMaxBitmapSide = 16384;

// The generic form of an adapter whose first parameter is the object, for arities the wrapper
// macros do not reach.
template <auto F> struct TGraphicsGeneric;

// GetAddressOfArg gives the address of the argument's slot. A double or int sits in the slot
// itself; for a reference the slot holds a pointer, hence the second dereference, as for the
// bitmap of SelectBitmap.
template <class A> A GraphicsGenericArg(asIScriptGeneric* generic, asUINT index)
{
    if constexpr (std::is_reference_v<A>)
        return **static_cast<std::remove_reference_t<A>**>(generic->GetAddressOfArg(index));
    else
        return *static_cast<A*>(generic->GetAddressOfArg(index));
}

// Takes the adapter's signature apart, so that script argument 0 becomes the adapter's second
// parameter. For PathArc, O is SDrawPart and A is five doubles, read from slots 0 to 4.
template <class R, class O, class... A, R (*F)(O*, A...)> struct TGraphicsGeneric<F>
{
    static void Call(asIScriptGeneric* generic)
    {
        auto* object = static_cast<O*>(generic->GetObject());
        Invoke(generic, object, std::index_sequence_for<A...>{});
    }
    template <std::size_t... I>
    static void Invoke(asIScriptGeneric* generic, O* object, std::index_sequence<I...>)
    {
        // Both branches call through TGuarded, just as the native form does. A void adapter has no
        // return location, so the assignment must not even be compiled for it;
        // FactoryNewRadialGradient stores its wrapper pointer there.
        if constexpr (std::is_void_v<R>)
            TGuarded<F>::Call(object, GraphicsGenericArg<A>(generic, asUINT(I))...);
        else
            *static_cast<R*>(generic->GetAddressOfReturnLocation()) =
                TGuarded<F>::Call(object, GraphicsGenericArg<A>(generic, asUINT(I))...);
    }
};

// Pairs the native and the generic form of one adapter. TGraphicsGeneric is named without its
// namespace, so the macro works only in here. fn must not contain a bare comma, or the
// preprocessor would take it for two arguments.
#define ORLO_GRAPHICS_OBJ_FIRST(fn)                                                                          \
    ::Orlo::AngelScriptEngine::SCallForms                                                                    \
    {                                                                                                        \
        asFUNCTION(::Orlo::AngelScriptEngine::TGuarded<&fn>::Call), asFUNCTION(TGraphicsGeneric<&fn>::Call)  \
    }

// Scripts see this as the value type XYCoordinates, registered by size and member offsets and
// flagged as plain data made of floats. A constructor, a destructor or a member of another kind
// would make those flags untrue.
struct SGraphicsXY
{
    double x;
    double y;
};

// The scripts' Rectangle, registered as plain data too: the engine copies it byte by byte, so it
// must not gain a member that owns something.
struct SGraphicsRectangle
{
    SGraphicsXY origin;
    SGraphicsXY size;
};

// What a script's Bitmap handle points to. The initial count belongs to whoever receives the
// wrapper. Only BitmapRelease deletes the bitmap, the struct has no destructor for it, so code
// that builds a wrapper sets the pointer as its last step.
struct SBitmapWrapper
{
    Graphics::IBitmap* bitmap = nullptr;
    int refCount = 1;
    // The pixels are the scripts' memory: charged to the run that made them until the bitmap goes.
    CTemporaryScriptCharge pixels;
};

// The bytes of a bitmap's pixels: rows padded to 32 bits.
size_t PixelBytes(int width, int height, int bitsPerPixel)
{
    // Rounds the row up to whole 32-bit words. Three pixels at 24 bits are 72 bits: (72 + 31) / 32
    // gives 3 words, so 12 bytes rather than 9. The casts come first so that the product is
    // computed in size_t.
    const size_t row = (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 31) / 32 * 4;
    return row * static_cast<size_t>(height);
}

// The counts in these wrappers are plain ints, not atomics, so handles to one object must not be
// counted from two threads at once.
void BitmapAddRef(SBitmapWrapper* wrapper)
{
    ++wrapper->refCount;
}

// The last holder may be a script or a context state that draws on or from the bitmap. The pixels
// go before the wrapper, so their charge is not given back while they still take memory.
void BitmapRelease(SBitmapWrapper* wrapper)
{
    if (--wrapper->refCount == 0) {
        delete wrapper->bitmap;
        delete wrapper;
    }
}

struct SContextState;

// One of the parts a context hands out (settings, path, ...): its handles count on the state, so
// a part a script keeps stays checkable after its context is gone.
struct SDrawPart
{
    // Not owned: the part is itself a member of the state it points to.
    SContextState* state;
};

// Stands for one pattern in scripts. It holds a count on the state, while the state lists it
// without counting, so the two never keep each other alive. A null pattern means the surface is
// gone and the wrapper only waits for its last handle.
struct SPatternWrapper
{
    Graphics::IDrawPattern* pattern;
    Graphics::IGradientDrawPattern* gradient; // the same pattern, or null
    SContextState* state;
    int refCount = 1;
};

// What the handles of one context share. Counted by the context, its parts' handles and its
// patterns; the surface goes away (and every later access fails) when the context's last handle
// does, or, for the canvas's surface, when it stops being current.
struct SContextState
{
    // A state must stay where it was created and must not be copied: the parts below store its
    // address, and a copy's parts would still point to the first state.
    explicit SContextState(Graphics::IDrawSurface* drawSurface) : surface(drawSurface) {}

    // The initial 1 is the context's own; part handles and patterns add theirs.
    int refCount = 1;
    Graphics::IDrawSurface* surface;
    // True for a bitmap's surface, which the state must delete. The canvas's surface is only
    // borrowed.
    bool owned = false;
    // Marks a view of the canvas's surface, the only kind that is listed in LiveCurrentContexts
    // and checked against the generation.
    bool current = false;
    // The generation in force when the context was taken. Comparing numbers instead of surface
    // pointers also tells apart a later surface that happens to get the same address.
    unsigned long long generation = 0;
    SBitmapWrapper* bitmap = nullptr; // held while the surface draws on its pixels
    // Bitmaps selected as source or mask: their pixels stay charged while the surface (and its
    // saved states) may still draw from them.
    std::vector<SBitmapWrapper*> selected;
    // Saves this context made and has not restored. It bounds RestoreState and tells
    // KillContextState how many to close.
    int openSaves = 0;
    // Uncounted pointers. PatternRelease takes its wrapper out and KillContextState empties the
    // list, so no entry outlives its wrapper.
    std::vector<SPatternWrapper*> patterns;
    SDrawPart settings{this}, path{this}, source{this}, mask{this}, transform{this}, font{this},
        factory{this};
};

// The scripts' Context. Its count is separate from the state's: when it reaches zero the surface's
// use ends at once, even if scripts still hold parts or patterns.
struct SDrawContext
{
    SContextState* state;
    int refCount = 1;
};

// Contexts on the current surface that are still alive (GUI thread only).
std::vector<SContextState*>& LiveCurrentContexts()
{
    // Uncounted pointers that cannot dangle: ContextRelease ends the state's use, which removes it
    // from this list, before it gives up the context's count.
    static std::vector<SContextState*> contexts;
    return contexts;
}

// The context keeps its count until it has ended the surface's use, so a state that reaches zero
// here has no surface, bitmap or pattern left to free.
void StateRelease(SContextState* state)
{
    if (--state->refCount == 0)
        delete state;
}

// Ends the surface's use: open saves are closed (when the surface is still ours to touch),
// patterns deleted before their surface, an owned surface destroyed.
void KillContextState(SContextState* state, bool restoreSaves)
{
    // Makes a second call harmless. A context ended with its drawing scope comes through here
    // again when the script drops its last handle.
    if (state->surface == nullptr)
        return;
    // Comes first because Restore needs the surface. After two SaveState calls and one
    // RestoreState, openSaves is 1 and one Restore follows here.
    if (restoreSaves)
        for (; state->openSaves > 0; --state->openSaves)
            state->surface->Restore();
    // The wrappers stay, since scripts may still hold them. The null pointers make LivePattern
    // refuse them and keep PatternRelease from deleting the pattern twice.
    for (SPatternWrapper* pattern : state->patterns) {
        delete pattern->pattern;
        pattern->pattern = nullptr;
        pattern->gradient = nullptr;
    }
    state->patterns.clear();
    if (state->owned)
        delete state->surface;
    state->surface = nullptr;
    // Bitmaps are let go only after an owned surface is deleted: it draws on these pixels or from
    // the selected ones, and this may be their last reference.
    if (state->bitmap != nullptr) {
        BitmapRelease(state->bitmap);
        state->bitmap = nullptr;
    }
    for (SBitmapWrapper* selected : state->selected)
        BitmapRelease(selected);
    state->selected.clear();
    if (state->current) {
        auto& live = LiveCurrentContexts();
        live.erase(std::remove(live.begin(), live.end(), state), live.end());
    }
}

// A view of the canvas's surface dies once that surface stopped being current; its saves are
// no longer ours to restore.
void ForgetStaleCurrentSurface(SContextState* state)
{
    // The test runs when a handle is next used or the context is released, not at the moment the
    // surface changes. The state of a bitmap's surface is never current, so it passes untouched.
    if (state->surface != nullptr && state->current &&
        state->generation != GUI::GetCurrentDrawSurfaceGeneration())
        KillContextState(state, false);
}

// The surface, or null with "Dead object access" raised.
Graphics::IDrawSurface* LiveSurface(SContextState* state)
{
    // Must come before the null test: the pointer of a canvas surface that is no longer current is
    // still set and would pass as alive.
    ForgetStaleCurrentSurface(state);
    if (state->surface == nullptr)
        RaiseScriptException(kDeadObjectAccessText);
    return state->surface;
}

Graphics::IDrawSurface* PartSurface(SDrawPart* part)
{
    return LiveSurface(part->state);
}

void PartAddRef(SDrawPart* part)
{
    // One kept DrawPath handle holds the whole state in memory, but not the surface.
    ++part->state->refCount;
}

void PartRelease(SDrawPart* part)
{
    // May delete the state and, with it, the part itself, so nothing may use the part after this
    // call.
    StateRelease(part->state);
}

// Context ----------------------------------------------------------------------------------------

SDrawContext* NewContext(SContextState* state)
{
    // The context takes over the count of 1 the state was created with, so callers must not add
    // one.
    return new SDrawContext{state};
}

void ContextAddRef(SDrawContext* context)
{
    ++context->refCount;
}

void ContextRelease(SDrawContext* context)
{
    if (--context->refCount != 0)
        return;
    // The order matters. A stale canvas surface is dropped first without being touched, and the
    // next call then returns at once; a live one gets its open saves closed. The state's count
    // goes last, as both steps work on the state.
    SContextState* state = context->state;
    ForgetStaleCurrentSurface(state);
    KillContextState(state, true);
    StateRelease(state);
    delete context;
}

SDrawPart* ContextPart(SDrawContext* context, SDrawPart SContextState::*part)
{
    // The pointer is handed out uncounted, and PartAddRef counts it only when the script keeps a
    // handle. A live surface here promises nothing for later, so the part's own adapters check
    // again.
    return LiveSurface(context->state) ? &(context->state->*part) : nullptr;
}

SDrawPart* ContextSettings(SDrawContext* c)
{
    return ContextPart(c, &SContextState::settings);
}
SDrawPart* ContextPath(SDrawContext* c)
{
    return ContextPart(c, &SContextState::path);
}
SDrawPart* ContextSource(SDrawContext* c)
{
    return ContextPart(c, &SContextState::source);
}
SDrawPart* ContextMask(SDrawContext* c)
{
    return ContextPart(c, &SContextState::mask);
}
SDrawPart* ContextTransform(SDrawContext* c)
{
    return ContextPart(c, &SContextState::transform);
}
SDrawPart* ContextFont(SDrawContext* c)
{
    return ContextPart(c, &SContextState::font);
}
SDrawPart* ContextPatterns(SDrawContext* c)
{
    return ContextPart(c, &SContextState::factory);
}

// The operation is a template argument, so each drawing call becomes a plain function of its own
// whose address can be registered.
template <void (Graphics::IDrawSurface::*Operation)()> void ContextOperation(SDrawContext* context)
{
    if (Graphics::IDrawSurface* surface = LiveSurface(context->state))
        (surface->*Operation)();
}

void ContextPaintWithAlpha(SDrawContext* context, double alpha)
{
    if (Graphics::IDrawSurface* surface = LiveSurface(context->state))
        surface->PaintWithAlpha(alpha);
}

void ContextSaveState(SDrawContext* context)
{
    if (Graphics::IDrawSurface* surface = LiveSurface(context->state)) {
        surface->Save();
        // Counted after the call, so the number covers only saves that were really made.
        ++context->state->openSaves;
    }
}

// Restores below the context's own saves would pop the state of whoever lent the surface.
void ContextRestoreState(SDrawContext* context)
{
    // With none of its own saves open, an extra RestoreState does nothing and raises no exception.
    if (Graphics::IDrawSurface* surface = LiveSurface(context->state);
        surface && context->state->openSaves > 0) {
        surface->Restore();
        --context->state->openSaves;
    }
}

// Cairo lays a text out as glyphs (24 bytes each, and its scratch) before it draws or measures
// it: a script's text of a hundred megabytes took gigabytes outside the memory budget. That
// layout is charged to the run while the call lasts; refused, the text is not laid out.
constexpr size_t kLayoutBytesPerTextByte = 32;

// False means the budget refused, and the caller must skip its text call. A text of 100 bytes asks
// for 3200; one that holds "abc", a NUL and more asks for 96. The charge lives in the caller's
// object, which has to outlast the drawing or measuring.
bool ChargeTextLayout(CTemporaryScriptCharge& layout, const std::string& text)
{
    // Cairo reads the text up to its first NUL.
    return layout.Take(std::strlen(text.c_str()) * kLayoutBytesPerTextByte);
}

void ContextWriteText(SDrawContext* context, const std::string& text)
{
    // Declared outside the if so that the charge is still held while ShowText runs. The surface is
    // tested first, so a dead context raises its exception without charging anything.
    CTemporaryScriptCharge layout;
    if (Graphics::IDrawSurface* surface = LiveSurface(context->state); surface && ChargeTextLayout(layout, text))
        surface->ShowText(text.c_str());
}

// Settings, path, transform -------------------------------------------------------------------------

void SettingsSetLineWidth(SDrawPart* part, double width)
{
    if (auto* surface = PartSurface(part))
        surface->GetSettings().SetLineWidth(width);
}

void SettingsSetBlendMode(SDrawPart* part, int mode)
{
    // The number goes through unmapped, so the BlendMode values registered below must be the ones
    // SetOperator expects.
    if (auto* surface = PartSurface(part))
        surface->GetSettings().SetOperator(mode);
}

// Passes both numbers on as they are; whether they mean a position or an offset depends on the
// operation, as with MoveTo and RelMoveTo.
template <void (Graphics::IDrawPath::*Operation)(double, double)>
void PathPoint(SDrawPart* part, double x, double y)
{
    if (auto* surface = PartSurface(part))
        (surface->GetPath().*Operation)(x, y);
}

// Six doubles after the part are more than ORLO_SCRIPT_OBJ_FIRST covers, so this is registered
// with ORLO_GRAPHICS_OBJ_FIRST, as are the five-argument adapters.
template <void (Graphics::IDrawPath::*Operation)(double, double, double, double, double, double)>
void PathCurve(SDrawPart* part, double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (auto* surface = PartSurface(part))
        (surface->GetPath().*Operation)(x1, y1, x2, y2, x3, y3);
}

template <void (Graphics::IDrawPath::*Operation)(double, double, double, double, double)>
void PathArc(SDrawPart* part, double xc, double yc, double radius, double angle1, double angle2)
{
    if (auto* surface = PartSurface(part))
        (surface->GetPath().*Operation)(xc, yc, radius, angle1, angle2);
}

void PathRectangle(SDrawPart* part, double x, double y, double width, double height)
{
    if (auto* surface = PartSurface(part))
        surface->GetPath().Rectangle(x, y, width, height);
}

void PathText(SDrawPart* part, const std::string& text)
{
    CTemporaryScriptCharge layout;
    // Adding text to the path needs the same glyph layout as drawing it, so it pays the same
    // charge.
    if (auto* surface = PartSurface(part); surface && ChargeTextLayout(layout, text))
        surface->GetPath().TextPath(text.c_str());
}

template <void (Graphics::IDrawPath::*Operation)()> void PathOperation(SDrawPart* part)
{
    if (auto* surface = PartSurface(part))
        (surface->GetPath().*Operation)();
}

template <void (Graphics::IDrawTransform::*Operation)(double, double)>
void TransformPair(SDrawPart* part, double x, double y)
{
    if (auto* surface = PartSurface(part))
        (surface->GetTransform().*Operation)(x, y);
}

void TransformRotate(SDrawPart* part, double degrees)
{
    if (auto* surface = PartSurface(part))
        surface->GetTransform().Rotate(degrees);
}

// Source and mask -------------------------------------------------------------------------------------

Graphics::IDrawPatternSelect* Selector(SDrawPart* part)
{
    Graphics::IDrawSurface* surface = PartSurface(part);
    if (surface == nullptr)
        return nullptr;
    // Source and mask share one script type and the same adapters, so the part's address alone
    // tells them apart. A part that is not this state's mask is taken as the source.
    return part == &part->state->mask ? &surface->GetMask() : &surface->GetSource();
}

void SelectRGB(SDrawPart* part, double r, double g, double b)
{
    if (auto* select = Selector(part))
        select->SetRGB(r, g, b);
}

void SelectRGBA(SDrawPart* part, double r, double g, double b, double a)
{
    if (auto* select = Selector(part))
        select->SetRGBA(r, g, b, a);
}

void SelectBitmap(SDrawPart* part, const SBitmapWrapper& bitmap, double x, double y, int extend, int filter)
{
    auto* select = Selector(part);
    if (select == nullptr)
        return;
    auto& selected = part->state->selected;
    // Scripts pass the bitmap as const, but holding it changes its count, hence the cast.
    auto* held = const_cast<SBitmapWrapper*>(&bitmap);
    // One reference per bitmap, however often it is selected: ten selections of the same bitmap
    // add one. It is held until the surface's use ends rather than until the next selection, since
    // RestoreState can bring an earlier source back.
    if (std::find(selected.begin(), selected.end(), held) == selected.end()) {
        BitmapAddRef(held);
        selected.push_back(held);
    }
    select->SetBitmap(*bitmap.bitmap, x, y, extend, filter);
}

// Patterns ----------------------------------------------------------------------------------------------

SPatternWrapper* AdoptPattern(SContextState* state, Graphics::IDrawPattern* pattern,
                              Graphics::IGradientDrawPattern* gradient)
{
    // A pattern the factory could not create reaches the script as a null handle, with no wrapper
    // made and no count taken.
    if (pattern == nullptr)
        return nullptr;
    // The wrapper owns the pattern, and its initial count goes to the script's handle. The count
    // added on the state keeps wrapper->state valid until PatternRelease, even after the context
    // is gone.
    auto* wrapper = new SPatternWrapper{pattern, gradient, state};
    ++state->refCount;
    state->patterns.push_back(wrapper);
    return wrapper;
}

SPatternWrapper* FactoryNewRGB(SDrawPart* part, double r, double g, double b)
{
    auto* surface = PartSurface(part);
    return surface ? AdoptPattern(part->state, surface->GetPatternFactory().CreateRGB(r, g, b), nullptr)
                   : nullptr;
}

SPatternWrapper* FactoryNewRGBA(SDrawPart* part, double r, double g, double b, double a)
{
    auto* surface = PartSurface(part);
    return surface ? AdoptPattern(part->state, surface->GetPatternFactory().CreateRGBA(r, g, b, a), nullptr)
                   : nullptr;
}

SPatternWrapper* AdoptGradient(SContextState* state, Graphics::IGradientDrawPattern* gradient)
{
    // The same object under both of its types, so that adding colour stops needs no downcast
    // later.
    return AdoptPattern(state, gradient, gradient);
}

SPatternWrapper* FactoryNewLinearGradient(SDrawPart* part, double x0, double y0, double x1, double y1)
{
    auto* surface = PartSurface(part);
    return surface
               ? AdoptGradient(part->state, surface->GetPatternFactory().CreateLinearGradient(x0, y0, x1, y1))
               : nullptr;
}

SPatternWrapper* FactoryNewRadialGradient(SDrawPart* part, double cx0, double cy0, double r0, double cx1,
                                          double cy1, double r1)
{
    auto* surface = PartSurface(part);
    return surface
               ? AdoptGradient(part->state,
                               surface->GetPatternFactory().CreateRadialGradient(cx0, cy0, r0, cx1, cy1, r1))
               : nullptr;
}

void PatternAddRef(SPatternWrapper* wrapper)
{
    ++wrapper->refCount;
}

void PatternRelease(SPatternWrapper* wrapper)
{
    if (--wrapper->refCount != 0)
        return;
    // A null pattern was already deleted by KillContextState, which also emptied the list. A live
    // one must leave the list now, or KillContextState would later write to a deleted wrapper.
    if (wrapper->pattern != nullptr) {
        auto& patterns = wrapper->state->patterns;
        patterns.erase(std::remove(patterns.begin(), patterns.end(), wrapper), patterns.end());
        delete wrapper->pattern;
    }
    // Only after the list has been updated: the list is part of the state, which this call may
    // delete.
    StateRelease(wrapper->state);
    delete wrapper;
}

// The pattern, or null with "Dead object access" raised.
Graphics::IDrawPattern* LivePattern(SPatternWrapper* wrapper)
{
    LiveSurface(wrapper->state); // deletes the patterns of a surface that is gone
    // Ending a surface's use sets this pointer to null, so testing it covers a dead surface as
    // well.
    if (wrapper->pattern == nullptr) {
        RaiseScriptException(kDeadObjectAccessText);
        return nullptr;
    }
    return wrapper->pattern;
}

template <void (Graphics::IDrawPattern::*Operation)()> void PatternOperation(SPatternWrapper* wrapper)
{
    if (auto* pattern = LivePattern(wrapper))
        (pattern->*Operation)();
}

template <void (Graphics::IDrawPattern::*Operation)(int)>
void PatternSetting(SPatternWrapper* wrapper, int value)
{
    if (auto* pattern = LivePattern(wrapper))
        (pattern->*Operation)(value);
}

void GradientAddStopRGB(SPatternWrapper* wrapper, double offset, double r, double g, double b)
{
    // LivePattern has to run first, because it may find the surface stale and set gradient to
    // null. The second test covers a pattern without colour stops.
    if (LivePattern(wrapper) != nullptr && wrapper->gradient != nullptr)
        wrapper->gradient->AddColorStopRGB(offset, r, g, b);
}

void GradientAddStopRGBA(SPatternWrapper* wrapper, double offset, double r, double g, double b, double a)
{
    if (LivePattern(wrapper) != nullptr && wrapper->gradient != nullptr)
        wrapper->gradient->AddColorStopRGBA(offset, r, g, b, a);
}

// Font ------------------------------------------------------------------------------------------------------

void FontSelectFace(SDrawPart* part, const std::string& family, int slant, int weight)
{
    if (auto* surface = PartSurface(part))
        surface->GetFont().SelectFontFace(family.c_str(), slant, weight);
}

void FontSetSize(SDrawPart* part, double size)
{
    if (auto* surface = PartSurface(part))
        surface->GetFont().SetFontSize(size);
}

SGraphicsRectangle FontTextExtents(SDrawPart* part, const std::string& text, int mode)
{
    // Zeroed, so a dead surface or a refused charge returns an empty rectangle at 0, 0 rather than
    // stray values.
    SGraphicsRectangle box{};
    CTemporaryScriptCharge layout;
    if (auto* surface = PartSurface(part); surface && ChargeTextLayout(layout, text)) {
        const auto e = surface->GetFont().GetTextExtents(text.c_str(), mode);
        box = {{e.x, e.y}, {e.width, e.height}};
    }
    return box;
}

SGraphicsXY FontTextSize(SDrawPart* part, const std::string& text, int mode)
{
    // Measures the full extents and drops the origin, so the same checks, charge and all-zero
    // result apply.
    return FontTextExtents(part, text, mode).size;
}

// Bitmaps and the global functions ---------------------------------------------------------------------

int BitmapWidth(SBitmapWrapper* wrapper)
{
    return wrapper->bitmap->GetSize().width;
}

int BitmapHeight(SBitmapWrapper* wrapper)
{
    return wrapper->bitmap->GetSize().height;
}

SBitmapWrapper* LoadBitmapImageFile(const std::string& path)
{
    System::CGatedPath reached;
    // An empty name fails before the gate is asked, so it causes no access warning.
    if (path.empty() || !ReachScriptFile(path, System::EFileAccess::kRead, reached))
        return nullptr;
    bool transparent = false;
    // The pixels are the scripts' memory, counted by their budget below: not by the thread's share too.
    const Core::CMemoryShareScope uncounted(nullptr);
    Win32::HBITMAP handle = Graphics::LoadImageFile(reached.GetPath(), path.c_str(), &transparent);
    if (handle == nullptr)
        return nullptr;
    auto bitmap = std::make_unique<Graphics::CBitmap>(handle);
    // Its size is known once read: a bitmap the budget refuses goes at once.
    auto wrapper = std::make_unique<SBitmapWrapper>();
    const Core::C2DSize size = bitmap->GetSize();
    // Charged at 32 bits a pixel whatever the file's own depth: an image of 100 by 50 takes 400
    // bytes a row, 20000 in all.
    if (!wrapper->pixels.Take(PixelBytes(size.width, size.height, 32)))
        return nullptr;
    // Handed over only once nothing can fail any more: until here the unique_ptr frees the bitmap
    // on an early return, which deleting the wrapper would not do.
    wrapper->bitmap = bitmap.release();
    return wrapper.release();
}

// Moved over the target only once written whole, so a failed write leaves the old file.
bool SaveBitmapImageFile(const SBitmapWrapper& wrapper, const std::string& path)
{
    System::CGatedPath reached;
    if (path.empty() || !ReachScriptFile(path, System::EFileAccess::kWrite, reached))
        return false;
    return Graphics::WriteBitmapToPNG(*wrapper.bitmap, reached.GetPath()) && reached.Commit();
}

SBitmapWrapper* CreateScriptBitmap(int width, int height, int format)
{
    // Has to precede PixelBytes, where a negative side would turn into a huge size_t.
    if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide)
        return nullptr;
    // The enum arrives as a plain int, so other numbers are turned away here.
    if (format != 8 && format != 24 && format != 32)
        return nullptr;
    auto wrapper = std::make_unique<SBitmapWrapper>();
    // The size is known in advance here, unlike in LoadBitmapImageFile, so the charge comes first
    // and a refused bitmap is never allocated.
    if (!wrapper->pixels.Take(PixelBytes(width, height, format)))
        return nullptr;
    // Counted by the scripts' budget just now: not by the thread's share too.
    const Core::CMemoryShareScope uncounted(nullptr);
    auto bitmap = std::make_unique<Graphics::CDIBBitmap>(Core::C2DSize(width, height), format);
    // The bitmap object exists but got no pixels. The early return drops both it and the wrapper,
    // and the script gets null.
    if (bitmap->GetHandle() == nullptr)
        return nullptr;
    wrapper->bitmap = bitmap.release();
    return wrapper.release();
}

SDrawContext* BitmapBuildContext(SBitmapWrapper* wrapper)
{
    // Each call gets a state of its own, so two contexts on one bitmap keep separate saves,
    // patterns and selected bitmaps.
    Graphics::IDrawSurface* surface = wrapper->bitmap->CreateDrawSurface();
    if (surface == nullptr)
        return nullptr;
    auto* state = new SContextState(surface);
    state->owned = true;
    // Counted just below, so the pixels stay while the surface draws on them, even if the script
    // drops its Bitmap handle first.
    state->bitmap = wrapper;
    BitmapAddRef(wrapper);
    return NewContext(state);
}

SDrawContext* GetCurrentContext()
{
    // With no current surface the script gets a null handle and no exception, so it has to test
    // for that.
    Graphics::IDrawSurface* surface = GUI::GetCurrentDrawSurface();
    if (surface == nullptr)
        return nullptr;
    auto* state = new SContextState(surface);
    state->current = true;
    // Read together with the surface, since ForgetStaleCurrentSurface trusts that the two belong
    // to each other.
    state->generation = GUI::GetCurrentDrawSurfaceGeneration();
    LiveCurrentContexts().push_back(state);
    return NewContext(state);
}

// Registration -------------------------------------------------------------------------------------------

struct SEnumValue
{
    const char* name;
    int value;
};

void RegisterGraphicsEnum(asIScriptEngine* engine, const char* type, std::initializer_list<SEnumValue> values)
{
    engine->RegisterEnum(type);
    for (const SEnumValue& value : values)
        engine->RegisterEnumValue(type, value.name, value.value);
}

// Size 0 and asOBJ_REF make this a type scripts hold only by handle. It has no factory, so scripts
// get parts only from a Context.
void RegisterPartType(asIScriptEngine* engine, const char* type)
{
    engine->RegisterObjectType(type, 0, asOBJ_REF);
    RegisterBehaviour(engine, type, asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(PartAddRef));
    RegisterBehaviour(engine, type, asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(PartRelease));
}

// Unlike RegisterPartType this expects the type to exist already, along with the PatternExtend and
// PatternFilter enums its declarations name. It serves both pattern types because both are an
// SPatternWrapper underneath.
void RegisterPatternType(asIScriptEngine* engine, const char* type)
{
    RegisterBehaviour(engine, type, asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(PatternAddRef));
    RegisterBehaviour(engine, type, asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(PatternRelease));
    using P = Graphics::IDrawPattern;
    RegisterMethod(engine, type, "void SelectAsSource()",
                   ORLO_SCRIPT_OBJ_FIRST(PatternOperation<&P::SetAsSource>));
    RegisterMethod(engine, type, "void SelectAsMask()",
                   ORLO_SCRIPT_OBJ_FIRST(PatternOperation<&P::SetAsMask>));
    RegisterMethod(engine, type, "void SetExtend(PatternExtend ext)",
                   ORLO_SCRIPT_OBJ_FIRST(PatternSetting<&P::SetExtend>));
    RegisterMethod(engine, type, "void SetFilter(PatternFilter filter)",
                   ORLO_SCRIPT_OBJ_FIRST(PatternSetting<&P::SetFilter>));
}

} // namespace

namespace {

// The end of a drawing scope: contexts taken on its surface die and their open saves close.
void EndDrawSurfaceScope(unsigned long long generation)
{
    // A copy, because KillContextState removes each state it ends from the live list and would
    // upset the loop. It does not release the states, so the copied pointers stay valid. Passing
    // true means the hook must run while the surface can still be used.
    std::vector<SContextState*> live = LiveCurrentContexts();
    for (SContextState* state : live)
        if (state->generation == generation)
            KillContextState(state, true);
}

} // namespace

// A context whose surface is no longer current still counts until its scope's end, its release or
// its next use removes it.
int GetLiveCurrentContextCount()
{
    return int(LiveCurrentContexts().size());
}

void RegisterGraphicsLibrary(asIScriptEngine* engine)
{
    // Every engine sets the same function, so registering a second engine changes nothing here.
    GUI::SetDrawSurfaceScopeEndHook(&EndDrawSurfaceScope);
    engine->SetDefaultNamespace("Ol::Graphics");

    RegisterGraphicsEnum(
        engine, "PatternExtend",
        {{"kExtendNone", 0}, {"kExtendRepeat", 1}, {"kExtendReflect", 2}, {"kExtendPad", 3}});
    RegisterGraphicsEnum(engine, "PatternFilter",
                         {{"kFilterFast", 0},
                          {"kFilterGood", 1},
                          {"kFilterBest", 2},
                          {"kFilterNearest", 3},
                          {"kFilterBilinear", 4},
                          {"kFilterGaussian", 5}});
    RegisterGraphicsEnum(engine, "FontSlant", {{"kFontSlantNormal", 0}, {"kFontSlantItalic", 1}});
    RegisterGraphicsEnum(engine, "FontWeight", {{"kFontWeightNormal", 0}, {"kFontWeightBold", 1}});
    RegisterGraphicsEnum(engine, "TextExtentMode", {{"kTextBoundaries", 0}, {"kTextAsTypographicLine", 1}});
    // The values are the bits per pixel themselves, and CreateScriptBitmap uses them as they are
    // in its size calculation.
    RegisterGraphicsEnum(engine, "EPixelFormat", {{"k8Bits", 8}, {"k24Bits", 24}, {"k32Bits", 32}});
    // The values follow Cairo's operator numbers, which explains the gaps; renumbering them would
    // select other operators.
    RegisterGraphicsEnum(engine, "BlendMode",
                         {{"kDrawOpOver", 2},
                          {"kDrawOpXor", 11},
                          {"kDrawOpAdd", 12},
                          {"kDrawOpMultiply", 14},
                          {"kDrawOpDifference", 23}});

    // The float flag tells AngelScript how native code returns the struct, which on some platforms
    // is in floating-point registers. A wrong flag would garble what GetTextSize returns.
    engine->RegisterObjectType("XYCoordinates", sizeof(SGraphicsXY),
                               asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLFLOATS);
    engine->RegisterObjectProperty("XYCoordinates", "double x", asOFFSET(SGraphicsXY, x));
    engine->RegisterObjectProperty("XYCoordinates", "double y", asOFFSET(SGraphicsXY, y));
    engine->RegisterObjectType("Rectangle", sizeof(SGraphicsRectangle),
                               asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS);
    engine->RegisterObjectProperty("Rectangle", "XYCoordinates origin", asOFFSET(SGraphicsRectangle, origin));
    engine->RegisterObjectProperty("Rectangle", "XYCoordinates size", asOFFSET(SGraphicsRectangle, size));

    // No factory behaviour is registered, so scripts obtain bitmaps only through LoadImageFile and
    // CreateBitmap, both of which may return null.
    engine->RegisterObjectType("Bitmap", 0, asOBJ_REF);
    RegisterBehaviour(engine, "Bitmap", asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(BitmapAddRef));
    RegisterBehaviour(engine, "Bitmap", asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(BitmapRelease));
    RegisterMethod(engine, "Bitmap", "int get_width()const", ORLO_SCRIPT_OBJ_FIRST(BitmapWidth));
    RegisterMethod(engine, "Bitmap", "int get_height()const", ORLO_SCRIPT_OBJ_FIRST(BitmapHeight));

    RegisterGlobal(engine, "Bitmap@ LoadImageFile(const string& filePath)",
                   ORLO_SCRIPT_FN(LoadBitmapImageFile));
    RegisterGlobal(engine, "bool SaveImageFile(const Bitmap& bmp,const string& filePath)",
                   ORLO_SCRIPT_FN(SaveBitmapImageFile));
    RegisterGlobal(engine,
                   "Bitmap@  CreateBitmap(int width,int height,EPixelFormat format=Ol::Graphics::k32Bits)",
                   ORLO_SCRIPT_FN(CreateScriptBitmap));

    // Every type first, so that methods may name the later ones.
    for (const char* part : {"DrawSettings", "DrawPath", "DrawTransform"})
        RegisterPartType(engine, part);
    engine->RegisterObjectType("DrawPattern", 0, asOBJ_REF);
    engine->RegisterObjectType("GradientDrawPattern", 0, asOBJ_REF);
    for (const char* part : {"DrawPatternSelect", "DrawPatternFactory", "DrawFont"})
        RegisterPartType(engine, part);
    engine->RegisterObjectType("Context", 0, asOBJ_REF);

    RegisterMethod(engine, "DrawSettings", "void set_lineWidth(double x)",
                   ORLO_SCRIPT_OBJ_FIRST(SettingsSetLineWidth));
    RegisterMethod(engine, "DrawSettings", "void set_blendMode(BlendMode x)",
                   ORLO_SCRIPT_OBJ_FIRST(SettingsSetBlendMode));

    using Path = Graphics::IDrawPath;
    RegisterMethod(engine, "DrawPath", "void MoveTo(double x,double y)",
                   ORLO_SCRIPT_OBJ_FIRST(PathPoint<&Path::MoveTo>));
    RegisterMethod(engine, "DrawPath", "void RelMoveTo(double dx,double dy)",
                   ORLO_SCRIPT_OBJ_FIRST(PathPoint<&Path::RelMoveTo>));
    RegisterMethod(engine, "DrawPath", "void LineTo(double x,double y)",
                   ORLO_SCRIPT_OBJ_FIRST(PathPoint<&Path::LineTo>));
    RegisterMethod(engine, "DrawPath",
                   "void CurveTo(double x1,double y1,double x2, double y2,double x3, double y3)",
                   ORLO_GRAPHICS_OBJ_FIRST(PathCurve<&Path::CurveTo>));
    RegisterMethod(engine, "DrawPath", "void RelLineTo(double x,double y)",
                   ORLO_SCRIPT_OBJ_FIRST(PathPoint<&Path::RelLineTo>));
    RegisterMethod(engine, "DrawPath",
                   "void RelCurveTo(double x1,double y1,double x2, double y2,double x3, double y3)",
                   ORLO_GRAPHICS_OBJ_FIRST(PathCurve<&Path::RelCurveTo>));
    RegisterMethod(engine, "DrawPath",
                   "void Arc(double xc,double yc,double radius, double angle1,double angle2)",
                   ORLO_GRAPHICS_OBJ_FIRST(PathArc<&Path::Arc>));
    RegisterMethod(engine, "DrawPath",
                   "void ArcNegative(double xc,double yc,double radius, double angle1,double angle2)",
                   ORLO_GRAPHICS_OBJ_FIRST(PathArc<&Path::ArcNegative>));
    RegisterMethod(engine, "DrawPath", "void Rectangle(double x1,double y1,double w, double h)",
                   ORLO_SCRIPT_OBJ_FIRST(PathRectangle));
    RegisterMethod(engine, "DrawPath", "void Text(const string&)", ORLO_SCRIPT_OBJ_FIRST(PathText));
    RegisterMethod(engine, "DrawPath", "void NewSubPath()",
                   ORLO_SCRIPT_OBJ_FIRST(PathOperation<&Path::NewSubPath>));
    RegisterMethod(engine, "DrawPath", "void Close()",
                   ORLO_SCRIPT_OBJ_FIRST(PathOperation<&Path::ClosePath>));
    RegisterMethod(engine, "DrawPath", "void Clear()", ORLO_SCRIPT_OBJ_FIRST(PathOperation<&Path::NewPath>));

    using Transform = Graphics::IDrawTransform;
    RegisterMethod(engine, "DrawTransform", "void Translate(double x,double y)",
                   ORLO_SCRIPT_OBJ_FIRST(TransformPair<&Transform::Translate>));
    RegisterMethod(engine, "DrawTransform", "void Scale(double sx,double sy)",
                   ORLO_SCRIPT_OBJ_FIRST(TransformPair<&Transform::Scale>));
    RegisterMethod(engine, "DrawTransform", "void Rotate(double x)", ORLO_SCRIPT_OBJ_FIRST(TransformRotate));

    RegisterPatternType(engine, "DrawPattern");
    RegisterPatternType(engine, "GradientDrawPattern");
    // Colour stops are offered on this type alone, although plain patterns share the wrapper
    // struct; scripts thus cannot add them to a solid colour.
    RegisterMethod(engine, "GradientDrawPattern",
                   "void AddColorStopRGB(double offset,double r,double g,double b)",
                   ORLO_SCRIPT_OBJ_FIRST(GradientAddStopRGB));
    RegisterMethod(engine, "GradientDrawPattern",
                   "void AddColorStopRGBA(double offset,double r,double g,double b,double a)",
                   ORLO_GRAPHICS_OBJ_FIRST(GradientAddStopRGBA));

    RegisterMethod(engine, "DrawPatternSelect", "void SetRGB(double r,double g,double b)",
                   ORLO_SCRIPT_OBJ_FIRST(SelectRGB));
    RegisterMethod(engine, "DrawPatternSelect", "void SetRGBA(double r,double g,double b,double a)",
                   ORLO_SCRIPT_OBJ_FIRST(SelectRGBA));
    // The defaults spell out Ol::Graphics in full, so they do not lean on the namespace of the
    // calling script.
    RegisterMethod(engine, "DrawPatternSelect",
                   "void SetBitmap(const Bitmap& bmp,double x=0, double y=0,PatternExtend "
                   "ext=Ol::Graphics::kExtendNone,PatternFilter filter=Ol::Graphics::kFilterBilinear)",
                   ORLO_GRAPHICS_OBJ_FIRST(SelectBitmap));

    // Returned as a handle: the script takes over the wrapper's initial count, so the factory adds
    // none.
    RegisterMethod(engine, "DrawPatternFactory", "DrawPattern@ NewRGB(double r,double g,double b)",
                   ORLO_SCRIPT_OBJ_FIRST(FactoryNewRGB));
    RegisterMethod(engine, "DrawPatternFactory", "DrawPattern@ NewRGBA(double r,double g,double b,double a)",
                   ORLO_SCRIPT_OBJ_FIRST(FactoryNewRGBA));
    RegisterMethod(engine, "DrawPatternFactory",
                   "GradientDrawPattern@ NewLinearGradient(double x0,double y0,double x1,double y1)",
                   ORLO_SCRIPT_OBJ_FIRST(FactoryNewLinearGradient));
    RegisterMethod(
        engine, "DrawPatternFactory",
        "GradientDrawPattern@ NewRadialGradient(double cx0,double cy0,double radius1,double cx1,double "
        "cy1,double radius2)",
        ORLO_GRAPHICS_OBJ_FIRST(FactoryNewRadialGradient));

    RegisterMethod(
        engine, "DrawFont",
        "void SelectFontFace(const string& family, FontSlant slant=Ol::Graphics::kFontSlantNormal, "
        "FontWeight weight=Ol::Graphics::kFontWeightNormal)",
        ORLO_SCRIPT_OBJ_FIRST(FontSelectFace));
    RegisterMethod(engine, "DrawFont", "void SetFontSize(double size)", ORLO_SCRIPT_OBJ_FIRST(FontSetSize));
    RegisterMethod(engine, "DrawFont",
                   "XYCoordinates GetTextSize(const string& text,TextExtentMode "
                   "mode=Ol::Graphics::kTextAsTypographicLine)",
                   ORLO_SCRIPT_OBJ_FIRST(FontTextSize));
    RegisterMethod(engine, "DrawFont",
                   "Rectangle GetTextExtents(const string& text,TextExtentMode "
                   "mode=Ol::Graphics::kTextAsTypographicLine)",
                   ORLO_SCRIPT_OBJ_FIRST(FontTextExtents));

    RegisterBehaviour(engine, "Context", asBEHAVE_ADDREF, "void f()", ORLO_SCRIPT_OBJ_FIRST(ContextAddRef));
    RegisterBehaviour(engine, "Context", asBEHAVE_RELEASE, "void f()", ORLO_SCRIPT_OBJ_FIRST(ContextRelease));
    // The part getters return a reference, not a handle, to match ContextPart, which adds no
    // count. With a handle here the script's release would take away a count nobody added.
    RegisterMethod(engine, "Context", "DrawSettings& get_settings()", ORLO_SCRIPT_OBJ_FIRST(ContextSettings));
    RegisterMethod(engine, "Context", "DrawPath& get_path()", ORLO_SCRIPT_OBJ_FIRST(ContextPath));
    RegisterMethod(engine, "Context", "DrawPatternSelect& get_source()",
                   ORLO_SCRIPT_OBJ_FIRST(ContextSource));
    RegisterMethod(engine, "Context", "DrawPatternSelect& get_mask()", ORLO_SCRIPT_OBJ_FIRST(ContextMask));
    RegisterMethod(engine, "Context", "DrawTransform& get_transform()",
                   ORLO_SCRIPT_OBJ_FIRST(ContextTransform));
    RegisterMethod(engine, "Context", "DrawFont& get_font()", ORLO_SCRIPT_OBJ_FIRST(ContextFont));
    RegisterMethod(engine, "Context", "DrawPatternFactory& get_patterns()",
                   ORLO_SCRIPT_OBJ_FIRST(ContextPatterns));
    using Surface = Graphics::IDrawSurface;
    RegisterMethod(engine, "Context", "void Paint()",
                   ORLO_SCRIPT_OBJ_FIRST(ContextOperation<&Surface::Paint>));
    RegisterMethod(engine, "Context", "void PaintWithAlpha(double alpha)",
                   ORLO_SCRIPT_OBJ_FIRST(ContextPaintWithAlpha));
    RegisterMethod(engine, "Context", "void PaintWithMask()",
                   ORLO_SCRIPT_OBJ_FIRST(ContextOperation<&Surface::PaintMasked>));
    RegisterMethod(engine, "Context", "void StrokePath()",
                   ORLO_SCRIPT_OBJ_FIRST(ContextOperation<&Surface::Stroke>));
    RegisterMethod(engine, "Context", "void FillPath()",
                   ORLO_SCRIPT_OBJ_FIRST(ContextOperation<&Surface::Fill>));
    RegisterMethod(engine, "Context", "void ClipWithPath()",
                   ORLO_SCRIPT_OBJ_FIRST(ContextOperation<&Surface::Clip>));
    RegisterMethod(engine, "Context", "void SaveState()", ORLO_SCRIPT_OBJ_FIRST(ContextSaveState));
    RegisterMethod(engine, "Context", "void RestoreState()", ORLO_SCRIPT_OBJ_FIRST(ContextRestoreState));
    RegisterMethod(engine, "Context", "void WriteText(const string&)",
                   ORLO_SCRIPT_OBJ_FIRST(ContextWriteText));

    // Bitmap's other methods are registered above; this one has to wait until Context is a known
    // type.
    RegisterMethod(engine, "Bitmap", "Context@ BuildContext()", ORLO_SCRIPT_OBJ_FIRST(BitmapBuildContext));
    RegisterGlobal(engine, "Context@ GetCurrentContext()", ORLO_SCRIPT_FN(GetCurrentContext));

    // The default namespace belongs to the engine, so leaving it set would place whatever is
    // registered next in Ol::Graphics.
    engine->SetDefaultNamespace("");
}

#undef ORLO_GRAPHICS_OBJ_FIRST

} // namespace Orlo::AngelScriptEngine
