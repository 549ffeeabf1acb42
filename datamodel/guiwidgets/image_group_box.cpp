/*
 * Shows nine images as one resizable frame. The constructor fixes which edges a part snaps to and
 * hands the edges and the centre the fill mode. A new image or a new box size then runs Layout,
 * which derives positions and sizes from the images' natural sizes; Draw and HitTest read those
 * results and compute none of their own. Parts are numbered row by row, so part / 3 is the row and
 * part % 3 the column. The widget at the end owns the graphics and keeps it connected for its own
 * lifetime.
 */
#include "datamodel/guiwidgets/image_group_box.h"

#include <algorithm>

namespace Orlo::DataModel::GUIWidgets {

namespace {

// The sides of the box each part is anchored to (8 left, 2 right, 4 top, 1 bottom).
constexpr int kAlignment[CImageGroupBoxGraphics::kPartCount] = {12, 14, 6, 13, 15, 7, 9, 11, 3};
// The image graphics snaps edges with other bits (1 top, 2 left, 4 bottom, 8 right): the sides a
// part is anchored to are the ones kept on device pixels.
int SnapEdges(int alignment)
{
    // Moves each side from one bit layout to the other: the top-left corner, 12 (left 8, top 4),
    // becomes 2 | 1 = 3.
    return ((alignment & 8) ? 2 : 0) | ((alignment & 2) ? 8 : 0) | ((alignment & 4) ? 1 : 0) |
           ((alignment & 1) ? 4 : 0);
}

// The edges and the centre: they repeat or stretch.
constexpr int kFilled[] = {1, 3, 4, 5, 7};

} // namespace

CImageGroupBoxGraphics::CImageGroupBoxGraphics()
{
    for (int part = 0; part < kPartCount; ++part)
        m_parts[part].SetSnapEdges(SnapEdges(kAlignment[part]));
    for (int part : kFilled)
        m_parts[part].SetFillMode(m_fillMode);
}

void CImageGroupBoxGraphics::SetPartImage(int part, Graphics::ISharedImageResource* image,
                                          Graphics::ISharedImageResource* mouseMask)
{
    if (part < 0 || part >= kPartCount) {
        delete image;
        delete mouseMask;
        return;
    }
    m_parts[part].SetImage(image, mouseMask);
    // A new image can have another natural size, which moves and resizes its neighbours, so the
    // whole box is laid out and redrawn.
    Layout();
    InvalidateAll();
}

void CImageGroupBoxGraphics::SetFillMode(int mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    for (int part : kFilled)
        m_parts[part].SetFillMode(mode);
    // The mode changes how parts are filled, not where they are, so no new layout is needed.
    InvalidateAll();
}

void CImageGroupBoxGraphics::SetSize(const Core::C2DSize& size)
{
    // Layout reads the box through GetSize, so the base must hold the new size first.
    C2DGraphicsBase::SetSize(size);
    Layout();
}

void CImageGroupBoxGraphics::Layout()
{
    const Core::C2DSize box = GetSize();
    const int W = box.width;
    const int H = box.height;
    std::array<Core::C2DSize, kPartCount> S;
    for (int part = 0; part < kPartCount; ++part)
        S[part] = m_parts[part].GetImageSize();
    // Starts from the natural sizes; below, only the dimension in which an edge or the centre
    // fills is replaced.
    m_sizes = S;
    // Right and bottom parts are placed back from the far side by their own size. In a 100 x 60
    // box with all images 10 x 10, part 8 lands at (90, 50) and part 1 starts at x = 10 and
    // becomes 100 - 10 - 10 = 80 wide.
    m_positions = {{{0, 0},
                    {S[0].width, 0},
                    {W - S[2].width, 0},
                    {0, S[0].height},
                    {S[3].width, S[1].height},
                    {W - S[5].width, S[2].height},
                    {0, H - S[6].height},
                    {S[6].width, H - S[7].height},
                    {W - S[8].width, H - S[8].height}}};
    // A box smaller than its corners leaves the edges and the centre empty, never negative.
    m_sizes[1].width = std::max(0, W - S[2].width - S[0].width);
    m_sizes[7].width = std::max(0, W - S[8].width - S[6].width);
    m_sizes[3].height = std::max(0, H - S[6].height - S[0].height);
    m_sizes[5].height = std::max(0, H - S[8].height - S[2].height);
    // The centre is bounded by the four edges, not by the corners; in the same box it becomes 80 x
    // 40.
    m_sizes[4].width = std::max(0, W - S[5].width - S[3].width);
    m_sizes[4].height = std::max(0, H - S[7].height - S[1].height);
    for (int part = 0; part < kPartCount; ++part) {
        Graphics::CImageGraphics& graphics = m_parts[part];
        graphics.SetSize(m_sizes[part]);
        const bool widthStretches = part == 1 || part == 4 || part == 7;
        const bool heightStretches = part == 3 || part == 4 || part == 5;
        // Fit is on in a dimension the box does not change: both for corners, height for parts 1
        // and 7, width for parts 3 and 5, neither for the centre.
        graphics.SetFitWidth(!widthStretches && m_sizes[part].width == S[part].width);
        graphics.SetFitHeight(!heightStretches && m_sizes[part].height == S[part].height);
    }
}

void CImageGroupBoxGraphics::Draw(Graphics::IDrawSurface& surface)
{
    for (int part = 0; part < kPartCount; ++part) {
        const Core::C2DPoint at = m_positions[part];
        surface.GetTransform().Translate(at.x, at.y);
        m_parts[part].Draw(surface);
        // Undoes the shift, so the next part starts from the box origin again.
        surface.GetTransform().Translate(-at.x, -at.y);
    }
}

bool CImageGroupBoxGraphics::HitTest(const Core::C2DPoint& point)
{
    for (int part = 0; part < kPartCount; ++part) {
        const Core::C2DPoint at = m_positions[part];
        // Parts test points relative to their own top-left corner.
        if (m_parts[part].HitTest({point.x - at.x, point.y - at.y}))
            return true;
    }
    return false;
}

bool CImageGroupBoxGraphics::SetOpacity(double opacity)
{
    bool all = true;
    // The call stands before &&, so a part that fails does not keep the later ones from getting
    // the opacity.
    for (Graphics::CImageGraphics& part : m_parts)
        all = part.SetOpacity(opacity) && all;
    return all;
}

bool CImageGroupBoxGraphics::IsTransparent(Graphics::IDrawSurface& surface, const Core::C2DPoint& origin,
                                           const Core::C2DRectangle& update)
{
    for (int part = 0; part < kPartCount; ++part)
        if (m_parts[part].IsTransparent(surface, origin, update))
            return true;
    bool empty[kPartCount];
    int emptyCount = 0;
    for (int part = 0; part < kPartCount; ++part) {
        const Core::C2DSize natural = m_parts[part].GetImageSize();
        empty[part] = natural.width == 0 || natural.height == 0;
        emptyCount += empty[part] ? 1 : 0;
    }
    if (emptyCount == kPartCount)
        return true;
    // A centre on its own counts as opaque; it has to be let through here because the loop below
    // would find its row and column mixed.
    if (emptyCount == kPartCount - 1 && !empty[4])
        return false;
    // A row or column with a gap lets what lies behind show through.
    for (int i = 0; i < 3; ++i) {
        // With only the top row filled the rows are uniform, but column 0 is filled at part 0 and
        // empty at part 3, so the box is transparent. Uniform rows and columns make all nine flags
        // equal, and the all-empty case has already returned, so falling out of the loop means
        // that no image is empty.
        const bool rowMixed = !(empty[3 * i] == empty[3 * i + 1] && empty[3 * i + 1] == empty[3 * i + 2]);
        const bool columnMixed = !(empty[i] == empty[i + 3] && empty[i + 3] == empty[i + 6]);
        if (rowMixed || columnMixed)
            return true;
    }
    return false;
}

CGUIImageGroupBox::CGUIImageGroupBox()
{
    ConnectGraphics();
    SetMouseSensitive(false);
}

CGUIImageGroupBox::~CGUIImageGroupBox()
{
    // Has to happen in the body: m_graphics is a member and is destroyed right after it.
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
