/*
 * Parses SVG text in place into a linked tree of shapes made of cubic curves. Parse cuts the text
 * into tags, ParseElement splits a tag into name and attribute pairs, and StartElement sends them
 * to the handler for that element. A handler writes presentation attributes into the top of a
 * state stack, builds sub-paths in m_points, and has FinishSubPath transform them and AddShape
 * link them, so the state has to stay pushed until the shape is made. Gradients are stored as
 * written and resolved per shape, since their box may be the shape's own. Finish then runs once,
 * mapping the whole tree through the view box into the output size and giving it to the caller.
 * Running out of the byte budget throws bad_alloc, which ParseNamed turns into null.
 */
#include "graphics/svg_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/bounded_file.h"
#include "core/output_budget.h"
#include "core/text_utilities.h"
#include "core/work_clock.h"

namespace Orlo::Graphics {

namespace {

constexpr int kMaxAttributes = 128; // name and value pairs read per element: 127
// Entry 0 is the root state, so 127 nested levels fit above it.
constexpr int kStateDepth = 128;
// What one document may make. Its text made some twenty times its size in shapes, every shape
// painted with a gradient took a copy of the gradient's stops, and gradients and stops are
// found and kept in order by walking all of them: past these the document is refused.
constexpr size_t kMaxMadeBytes = size_t(64) << 20;
constexpr size_t kMaxGradients = 4096;
constexpr size_t kMaxStops = 1024;
// Length of a control arm for a quarter circle of radius 1, 4/3 * (sqrt(2) - 1). The constant
// below is the same point measured from the corner of the enclosing square instead of from the
// axis.
constexpr float kKappa = 0.5522847493f;
constexpr float kOneMinusKappa = 0.44771522f;
constexpr double kPi = 3.14159265358979323846;

// Units stay symbolic until ConvertToPixels, because percentages need a box and em and ex need a
// font size that the number's text does not carry.
enum EUnits { kUser, kPx, kPt, kPc, kMm, kCm, kIn, kPercent, kEm, kEx };

// A number as written, with its unit. Gradients keep these so that one definition can be measured
// against different shapes.
struct CCoordinate
{
    float value = 0;
    int units = kUser;
};

struct CColorName
{
    const char* name;
    uint8_t r, g, b;
};

// Searched from the front by exact, case-sensitive comparison, so names have to stay in lower
// case.
constexpr CColorName kColorNames[] = {
    {"aliceblue", 240, 248, 255}, {"antiquewhite", 250, 235, 215}, {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212}, {"azure", 240, 255, 255}, {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196}, {"black", 0, 0, 0}, {"blanchedalmond", 255, 235, 205}, {"blue", 0, 0, 255},
    {"blueviolet", 138, 43, 226}, {"brown", 165, 42, 42}, {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160}, {"chartreuse", 127, 255, 0}, {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80}, {"cornflowerblue", 100, 149, 237}, {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60}, {"cyan", 0, 255, 255}, {"darkblue", 0, 0, 139}, {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11}, {"darkgray", 169, 169, 169}, {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169}, {"darkkhaki", 189, 183, 107}, {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47}, {"darkorange", 255, 140, 0}, {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0}, {"darksalmon", 233, 150, 122}, {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139}, {"darkslategray", 47, 79, 79}, {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209}, {"darkviolet", 148, 0, 211}, {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255}, {"dimgray", 105, 105, 105}, {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255}, {"firebrick", 178, 34, 34}, {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34}, {"fuchsia", 255, 0, 255}, {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255}, {"gold", 255, 215, 0}, {"goldenrod", 218, 165, 32},
    {"gray", 128, 128, 128}, {"grey", 128, 128, 128}, {"green", 0, 128, 0}, {"greenyellow", 173, 255, 47},
    {"honeydew", 240, 255, 240}, {"hotpink", 255, 105, 180}, {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130}, {"ivory", 255, 255, 240}, {"khaki", 240, 230, 140}, {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245}, {"lawngreen", 124, 252, 0}, {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230}, {"lightcoral", 240, 128, 128}, {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210}, {"lightgray", 211, 211, 211}, {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211}, {"lightpink", 255, 182, 193}, {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170}, {"lightskyblue", 135, 206, 250}, {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153}, {"lightsteelblue", 176, 196, 222}, {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0}, {"limegreen", 50, 205, 50}, {"linen", 250, 240, 230}, {"magenta", 255, 0, 255},
    {"maroon", 128, 0, 0}, {"mediumaquamarine", 102, 205, 170}, {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211}, {"mediumpurple", 147, 112, 219}, {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238}, {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204}, {"mediumvioletred", 199, 21, 133}, {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250}, {"mistyrose", 255, 228, 225}, {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173}, {"navy", 0, 0, 128}, {"oldlace", 253, 245, 230}, {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35}, {"orange", 255, 165, 0}, {"orangered", 255, 69, 0}, {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170}, {"palegreen", 152, 251, 152}, {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147}, {"papayawhip", 255, 239, 213}, {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63}, {"pink", 255, 192, 203}, {"plum", 221, 160, 221}, {"powderblue", 176, 224, 230},
    {"purple", 128, 0, 128}, {"red", 255, 0, 0}, {"rosybrown", 188, 143, 143}, {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19}, {"salmon", 250, 128, 114}, {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87}, {"seashell", 255, 245, 238}, {"sienna", 160, 82, 45},
    {"silver", 192, 192, 192}, {"skyblue", 135, 206, 235}, {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144}, {"slategrey", 112, 128, 144}, {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127}, {"steelblue", 70, 130, 180}, {"tan", 210, 180, 140}, {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216}, {"tomato", 255, 99, 71}, {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238}, {"wheat", 245, 222, 179}, {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245}, {"yellow", 255, 255, 0}, {"yellowgreen", 154, 205, 50},
};
static_assert(std::size(kColorNames) == 147);

// Red goes lowest and the top byte stays 0. AddShape and ParseStop later OR the alpha into that
// byte, which works just because nothing has set it.
constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Tells whether text should go to ParseNumber. A sign or a dot counts as a start even though
// digits need not follow.
bool StartsNumber(char c)
{
    return IsDigit(c) || c == '+' || c == '-' || c == '.';
}

// Matrices ----------------------------------------------------------------------------------------

void SetIdentity(float* t)
{
    t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1, t[4] = 0, t[5] = 0;
}

// t becomes "t, then s".
void Then(float* t, const float* s)
{
    // The six numbers are read from t before any is written back, since both factors feed each
    // result. Moving by 10 and then scaling by 2 gives an offset of 10 * 2 + 0 = 20, whereas the
    // other order leaves it at 10.
    const float r0 = t[0] * s[0] + t[1] * s[2];
    const float r1 = t[0] * s[1] + t[1] * s[3];
    const float r2 = t[2] * s[0] + t[3] * s[2];
    const float r3 = t[2] * s[1] + t[3] * s[3];
    const float r4 = t[4] * s[0] + t[5] * s[2] + s[4];
    const float r5 = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = r0, t[1] = r1, t[2] = r2, t[3] = r3, t[4] = r4, t[5] = r5;
}

// t becomes "s, then t".
void After(float* t, const float* s)
{
    // The product is built in a copy because Then writes into its first operand, which here is the
    // caller's read-only s.
    float copy[6];
    std::memcpy(copy, s, sizeof copy);
    Then(copy, t);
    std::memcpy(t, copy, sizeof copy);
}

// The identity when the matrix is (nearly) singular.
void Inverse(float* inv, const float* t)
{
    // The determinant and the products are taken in double and narrowed at the end. For a scale of
    // 2 with an offset of 10, det is 4, the inverse scale is 2/4 = 0.5 and its offset is -(2 *
    // 10)/4 = -5, so 10 goes back to 0.
    const double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    if (det > -1e-6 && det < 1e-6) {
        SetIdentity(inv);
        return;
    }
    const double invdet = 1.0 / det;
    inv[0] = float(t[3] * invdet);
    inv[2] = float(-t[2] * invdet);
    inv[4] = float((double(t[2]) * t[5] - double(t[3]) * t[4]) * invdet);
    inv[1] = float(-t[1] * invdet);
    inv[3] = float(t[0] * invdet);
    inv[5] = float((double(t[1]) * t[4] - double(t[0]) * t[5]) * invdet);
}

// Defines the layout used for all matrices here: t[0], t[1] are where the x axis goes, t[2], t[3]
// where the y axis goes, and t[4], t[5] the offset. dx and dy are written one after the other, so
// x and y are taken by value and may name the same variables.
void Apply(float& dx, float& dy, float x, float y, const float* t)
{
    dx = x * t[0] + y * t[2] + t[4];
    dy = x * t[1] + y * t[3] + t[5];
}

// Numbers -----------------------------------------------------------------------------------------

// Copies one number token (at most 63 characters) and returns the position after it.
const char* ReadNumberToken(const char* s, char* token)
{
    // Stops at the first character that cannot continue the number, which lets numbers follow each
    // other without separators: "1.5-2" yields 1.5 and then -2, and "1.5.5" yields 1.5 and then
    // .5.
    int n = 0;
    auto put = [&](char c) {
        // Characters past the 63rd are dropped but still stepped over, so an overlong number is
        // cut short and the rest of it is not taken for another number.
        if (n < 63)
            token[n++] = c;
    };
    if (*s == '+' || *s == '-')
        put(*s++);
    while (IsDigit(*s))
        put(*s++);
    if (*s == '.') {
        put(*s++);
        while (IsDigit(*s))
            put(*s++);
    }
    // An 'e' before 'm' or 'x' is the unit em or ex, not an exponent.
    if ((*s == 'e' || *s == 'E') && s[1] != 'm' && s[1] != 'x') {
        put(*s++);
        if (*s == '+' || *s == '-')
            put(*s++);
        while (IsDigit(*s))
            put(*s++);
    }
    token[n] = 0;
    return s;
}

// Integer part plus fraction times ten to the exponent, whatever the locale.
double EvaluateNumber(const char* s)
{
    // Takes digits by hand instead of calling strtod, whose decimal point follows the locale.
    // "-1.5e2" gives integer 1, fraction 5/10 and exponent 2, so 1.5 * 100 with the sign put on
    // last: -150.
    double sign = 1;
    if (*s == '+' || *s == '-')
        sign = *s++ == '-' ? -1 : 1;
    double integer = 0;
    while (IsDigit(*s))
        integer = integer * 10 + (*s++ - '0');
    double fraction = 0;
    if (*s == '.') {
        ++s;
        // Digits and their power of ten are gathered separately and divided once, which rounds
        // less than adding tenths, hundredths and so on.
        double scale = 1;
        double digits = 0;
        while (IsDigit(*s)) {
            digits = digits * 10 + (*s++ - '0');
            scale *= 10;
        }
        fraction = digits / scale;
    }
    double value = integer + fraction;
    if (*s == 'e' || *s == 'E') {
        ++s;
        int expSign = 1;
        if (*s == '+' || *s == '-')
            expSign = *s++ == '-' ? -1 : 1;
        // Capped at 100000 so that a long exponent cannot overflow int; a power that large is
        // infinite, or 0 when negative, in double anyway.
        int exponent = 0;
        while (IsDigit(*s))
            exponent = std::min(exponent * 10 + (*s++ - '0'), 100000);
        if (value != 0) // zero times an infinite power ("0e999") would be NaN
            value *= std::pow(10.0, expSign * exponent);
    }
    return sign * value;
}

// Reads a number and returns the place after it, where a unit or the next number may stand. Values
// beyond float's range come out infinite, which callers have to allow for.
const char* ParseNumber(const char* s, float& value)
{
    char token[64];
    const char* end = ReadNumberToken(s, token);
    value = float(EvaluateNumber(token));
    return end;
}

// For values without a unit: leading white space is skipped, whatever follows the number is
// ignored, and text without a number gives 0.
float ReadPlainNumber(const char* s)
{
    while (IsSpace(*s))
        ++s;
    float value = 0;
    ParseNumber(s, value);
    return value;
}

// Leaves the unit unresolved for ConvertToPixels. The unit has to follow the number directly and
// is matched by its first characters; an unknown one leaves kUser, which later counts as pixels.
// "2em" works because the number reader leaves the 'e' alone before 'm'.
CCoordinate ParseCoordinateRaw(const char* s)
{
    CCoordinate c;
    while (IsSpace(*s))
        ++s;
    s = ParseNumber(s, c.value);
    struct Unit
    {
        const char* name;
        int units;
    } static const kUnits[] = {{"px", kPx}, {"pt", kPt}, {"pc", kPc}, {"mm", kMm}, {"cm", kCm},
                               {"in", kIn}, {"%", kPercent}, {"em", kEm}, {"ex", kEx}};
    for (const auto& unit : kUnits)
        if (std::strncmp(s, unit.name, std::strlen(unit.name)) == 0) {
            c.units = unit.units;
            break;
        }
    return c;
}

// Colours -----------------------------------------------------------------------------------------

int HexValue(char c)
{
    // A negative result, for a character that is no hex digit, counts as 0, so a malformed colour
    // still gives a value in byte range.
    return std::max(0, CoreUtilities::HexDigitValue(c));
}

uint32_t ParseColorHex(const char* s)
{
    // The length up to white space or the end decides the form. Three digits are doubled, which is
    // a multiplication by 17: "#f80" gives 255, 136, 0, as "#ff8800" does. Other lengths give
    // black.
    ++s; // '#'
    int n = 0;
    while (s[n] && !IsSpace(s[n]))
        ++n;
    if (n == 6)
        return Pack(uint32_t(HexValue(s[0]) * 16 + HexValue(s[1])), uint32_t(HexValue(s[2]) * 16 + HexValue(s[3])),
                    uint32_t(HexValue(s[4]) * 16 + HexValue(s[5])));
    if (n == 3)
        return Pack(uint32_t(HexValue(s[0]) * 17), uint32_t(HexValue(s[1]) * 17), uint32_t(HexValue(s[2]) * 17));
    return 0;
}

const char* ReadInt(const char* s, int& value)
{
    int sign = 1;
    if (*s == '+' || *s == '-')
        sign = *s++ == '-' ? -1 : 1;
    // The cap keeps a long run of digits from overflowing and leaves room for the later
    // multiplication by 255. All the digits are still stepped over.
    long v = 0;
    while (IsDigit(*s))
        v = std::min(v * 10 + (*s++ - '0'), 100000L);
    value = int(sign * v);
    return s;
}

// Reads three components with integer arithmetic. For "rgb(50%, 0%, 100%)" the values are 50, 0
// and 100, and 50 * 255 / 100 gives 127. Components that are missing stay 0.
uint32_t ParseColorRGB(const char* s)
{
    s += 4; // "rgb("
    while (*s == ' ' || *s == '\t')
        ++s;
    int values[3] = {0, 0, 0};
    bool percent = false;
    for (int i = 0; i < 3; ++i) {
        s = ReadInt(s, values[i]);
        bool sawPercent = false;
        // Steps over separators until something that may begin the next component: a digit, a
        // sign, the closing parenthesis or the end. The percent sign is noted on the way.
        while (*s == ',' || *s == ' ' || *s == '\t' || *s == '%' || *s == '.' || IsDigit(*s) == false) {
            if (!*s || *s == ')' || *s == '+' || *s == '-')
                break;
            if (*s == '%')
                sawPercent = true;
            // Without this skip the digits after the dot would be read as the next component:
            // "12.7, 40" has to give 12 and 40, not 12 and 7.
            if (*s == '.') { // fractions of a component are dropped
                ++s;
                while (IsDigit(*s))
                    ++s;
                continue;
            }
            ++s;
        }
        // The first component decides for all three whether they are percentages.
        if (i == 0)
            percent = sawPercent;
    }
    uint32_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        int v = percent ? values[i] * 255 / 100 : values[i];
        rgb[i] = uint32_t(std::clamp(v, 0, 255)); // out-of-range components are clamped
    }
    return Pack(rgb[0], rgb[1], rgb[2]);
}

// Tries the forms in turn: '#', "rgb(", the current colour, then the name table. Names have to
// match to the end of the string. Anything else becomes mid grey instead of an error, so an
// unknown colour still paints.
uint32_t ParseColor(const char* s, uint32_t currentColor)
{
    while (*s == ' ')
        ++s;
    if (*s == '#')
        return ParseColorHex(s);
    if (std::strncmp(s, "rgb(", 4) == 0)
        return ParseColorRGB(s);
    if (std::strcmp(s, "currentcolor") == 0)
        return currentColor;
    for (const auto& c : kColorNames)
        if (std::strcmp(s, c.name) == 0)
            return Pack(c.r, c.g, c.b);
    return Pack(128, 128, 128);
}

// Parser state ------------------------------------------------------------------------------------

struct CAttributeState
{
    // Push copies this struct whole, so children start with all of their parent's values, the id
    // included. The defaults here are the root's: black fill, no stroke, full opacity, stroke
    // width 1.
    char id[64] = {};
    float xform[6] = {1, 0, 0, 1, 0, 0};
    uint32_t fillColor = 0;
    uint32_t strokeColor = 0;
    float opacity = 1;
    float fillOpacity = 1;
    float strokeOpacity = 1;
    // Gradients are kept by name and looked up when the shape is made, at most 63 characters and
    // the closing zero.
    char fillGradient[64] = {};
    char strokeGradient[64] = {};
    float strokeWidth = 1;
    float strokeDashOffset = 0;
    // ParseAttribute stops reading after 8 lengths to stay within this array.
    float strokeDashArray[8] = {};
    int strokeDashCount = 0;
    uint8_t strokeLineJoin = 0;
    uint8_t strokeLineCap = 0;
    float miterLimit = 4;
    uint8_t fillRule = 0;
    float fontSize = 0;
    uint32_t stopColor = 0;
    float stopOpacity = 1;
    float stopOffset = 0;
    // For both paints: 0 none, 1 plain colour, 2 gradient by name. The same numbers reach
    // AddShape's setPaint.
    uint8_t hasFill = 1;
    uint8_t hasStroke = 0;
    uint8_t visible = 1;
};

// A gradient definition as the document gives it. ResolveGradient turns it into an SVGGradient
// once for each paint that uses it, since box, view and transform can differ from shape to shape.
struct CGradientData
{
    char id[64] = {};
    // The id of another definition that may supply the stops when this one has none.
    char ref[64] = {};
    uint8_t type = 2; // 2 linear, 3 radial
    uint8_t units = 1; // 1 object bounding box, 0 user space
    uint8_t spread = 0;
    float xform[6] = {1, 0, 0, 1, 0, 0};
    CCoordinate x1, y1, x2, y2;       // linear
    CCoordinate cx, cy, r, fx, fy;    // radial
    std::vector<SVGGradientStop> stops;
};

// Copies at most limit characters and a closing zero, so target needs room for limit + 1. Longer
// ids are cut, and references are cut too, so two ids that agree that far cannot be told apart.
void CopyId(char* target, const char* source, size_t limit)
{
    size_t n = 0;
    while (source[n] && n < limit)
        ++n;
    std::memcpy(target, source, n);
    target[n] = 0;
}

void FreePaths(SVGPath* path)
{
    // The next link is read before the node is deleted. A loop is used because a path can have
    // very many sub-paths and recursion would use stack for each.
    while (path) {
        SVGPath* next = path->next;
        delete path;
        path = next;
    }
}

void FreePaint(SVGPaint& paint)
{
    delete paint.gradient;
    paint.gradient = nullptr;
}

// Holds the state of one parse and owns what it has built until Finish hands the image over. It is
// good for one document: Parse first, then Finish once.
class CParser
{
public:
    CParser(float dpi, uint32_t currentColor, const char* name) : m_dpi(dpi), m_currentColor(currentColor)
    {
        // The charge lives in the image, so the memory stays counted for as long as the tree
        // exists, beyond the parser's life. It is opened on the share of the thread that runs the
        // parse.
        m_image = std::make_unique<SVGImage>();
        m_image->charge.Open(Core::GetThreadMemoryShare(), name);
    }
    CParser(const CParser&) = delete;
    CParser& operator=(const CParser&) = delete;
    ~CParser()
    {
        // Cleans up after a stopped or refused document: sub-paths not yet taken by a shape, then
        // the image with its shapes. After Finish the image pointer is empty and nothing of the
        // result is touched.
        FreePaths(m_paths);
        if (m_image)
            DeleteSVG(m_image.release());
    }

    // False when the turn's clock ran over: the document is dropped.
    bool Parse(char* text);
    SVGImage* Finish(const char* units);

private:
    void ParseElement(char* s);
    void StartElement(const char* name, const char** attributes);
    void EndElement(const char* name);

    // The entry that attributes are written to and shapes are made from. It changes with Push and
    // Pop, so a reference to it should not be kept across them.
    CAttributeState& Top() { return m_states[size_t(m_top)]; }
    void Push();
    void Pop();

    bool ParseAttribute(const char* name, const char* value);
    void ParseStyle(const char* text);
    void ParseAttributes(const char** attributes);
    void ParseTransform(float* xform, const char* text);
    float ConvertToPixels(const CCoordinate& c, float origin, float length);
    float ActualOriginX() const { return m_viewMinX; }
    float ActualOriginY() const { return m_viewMinY; }
    float ActualWidth() const { return m_viewWidth; }
    float ActualHeight() const { return m_viewHeight; }
    // The reference length for percentages that belong to neither axis, such as a radius or a
    // stroke width: the diagonal over the square root of 2. A view of 300 by 400 gives 500 /
    // 1.414, about 353.6; a square gives its side.
    float ActualLength() const
    {
        const float w = ActualWidth();
        const float h = ActualHeight();
        return std::sqrt(w * w + h * h) / std::sqrt(2.0f);
    }
    float ParseCoordinate(const char* text, float origin, float length)
    {
        return ConvertToPixels(ParseCoordinateRaw(text), origin, length);
    }

    // Geometry.
    void ResetPath() { m_points.clear(); }
    void AddPoint(float x, float y)
    {
        m_points.push_back(x);
        m_points.push_back(y);
    }
    // Starts a new sub-path and drops the points of the previous one, so an open sub-path has to
    // go through FinishSubPath first.
    void MoveTo(float x, float y)
    {
        ResetPath();
        AddPoint(x, y);
    }
    void LineTo(float x, float y);
    // Appends two control points and an end; the start is the last point already in m_points.
    void CubicTo(float cx1, float cy1, float cx2, float cy2, float x, float y)
    {
        AddPoint(cx1, cy1);
        AddPoint(cx2, cy2);
        AddPoint(x, y);
    }
    void FinishSubPath(bool closed);
    void EllipseOutline(float cx, float cy, float rx, float ry);
    void AddShape();

    void ParsePath(const char** attributes);
    void ParseRect(const char** attributes);
    void ParseCircle(const char** attributes);
    void ParseEllipse(const char** attributes);
    void ParseLine(const char** attributes);
    void ParsePoly(const char** attributes, bool close);
    void ParseSVGElement(const char** attributes);
    void ParseGradient(const char** attributes, uint8_t type);
    void ParseStop(const char** attributes);
    void PathArc(float& cpx, float& cpy, const float* args, bool relative);

    // Returns a new gradient that the caller owns, or null when the id is unknown or leads to no
    // stops. paintType is written on success alone.
    SVGGradient* ResolveGradient(const char* id, const float* localBounds, uint8_t& paintType);
    void LocalBounds(float* bounds, const float* xform) const;

    std::unique_ptr<SVGImage> m_image;
    // A running total that goes up alone; what is freed during the parse is not subtracted.
    size_t m_madeBytes = 0;
    // Counts what the document makes, in the share too; refuses it (bad_alloc, as when memory runs
    // out) past the bound or the share.
    void Charge(size_t bytes)
    {
        m_madeBytes += bytes;
        if (m_madeBytes > kMaxMadeBytes)
            throw std::bad_alloc();
        Core::CMemoryCharge& charge = m_image->charge;
        // Without a share just the fixed bound applies. With one, nothing is asked while the
        // amount already held covers the total.
        if (!charge.GetShare() || m_madeBytes <= charge.GetHeld())
            return;
        // Taken ahead in steps, so the share is not asked at each shape; exactly at the end.
        const uint64_t lacking = m_madeBytes - charge.GetHeld();
        // With nothing held and 1000 bytes needed, 65536 are taken and the next shapes are covered
        // as well. If so much is refused, the exact need is tried before the document is given up.
        if (!charge.Take(std::max<uint64_t>(lacking, kChargeStep)) && !charge.Take(lacking))
            throw std::bad_alloc();
    }
    static constexpr uint64_t kChargeStep = uint64_t(64) << 10;
    // The end of the shape list, so shapes are appended in document order without a walk. That
    // order is the painting order.
    SVGShape* m_lastShape = nullptr;
    CAttributeState m_states[kStateDepth];
    int m_top = 0;
    // The sub-path being built, as x and y in turn and in the element's own space. The first point
    // is the start and three more follow for each curve.
    std::vector<float> m_points;
    SVGPath* m_paths = nullptr; // finished sub-paths of the current element, newest first
    // A search from the front finds the latest definition of a repeated id. The front one also
    // receives the stops that follow it, and a shape sees just the gradients defined before it.
    std::vector<std::unique_ptr<CGradientData>> m_gradients; // newest first
    float m_viewMinX = 0, m_viewMinY = 0, m_viewWidth = 0, m_viewHeight = 0;
    // Alignment is 0 for min, 1 for mid and 2 for max on each axis. The type is 0 for scaling both
    // axes separately, 1 to fit inside the output and 2 to cover it.
    int m_alignX = 0, m_alignY = 0, m_alignType = 0;
    float m_dpi;
    // While set, gradients and their stops are read and all other elements are passed over.
    bool m_inDefs = false;
    // Not part of the state stack: a color attribute changes it for the rest of the document,
    // beyond the end of its element.
    uint32_t m_currentColor;
};

void CParser::Push()
{
    // A push on a full stack is ignored: the element then writes into its parent's entry.
    if (m_top < kStateDepth - 1) {
        m_states[size_t(m_top + 1)] = m_states[size_t(m_top)];
        ++m_top;
    }
}

void CParser::Pop()
{
    // The root entry stays, so surplus closing tags do no harm.
    if (m_top > 0)
        --m_top;
}

// Resolves a unit to pixels at m_dpi. origin and length matter for percentages alone: 50% with
// origin 10 and length 200 is 110. At 96 dots per inch 10mm is 10 / 25.4 * 96, about 37.8.
float CParser::ConvertToPixels(const CCoordinate& c, float origin, float length)
{
    const CAttributeState& attr = Top();
    switch (c.units) {
    case kUser:
    case kPx:
        return c.value;
    case kPt:
        return c.value / 72.0f * m_dpi;
    case kPc:
        return c.value / 6.0f * m_dpi;
    case kMm:
        return c.value / 25.4f * m_dpi;
    case kCm:
        return c.value / 2.54f * m_dpi;
    case kIn:
        return c.value * m_dpi;
    case kEm:
        // Uses the font size of the current entry, which starts at 0, so em and ex lengths are 0
        // until a font-size has been read.
        return c.value * attr.fontSize;
    case kEx:
        // An x-height is taken as 0.52 of the font size, since no font is consulted.
        return c.value * attr.fontSize * 0.52f;
    case kPercent:
        return origin + c.value / 100.0f * length;
    default:
        return c.value;
    }
}

// Tokenising --------------------------------------------------------------------------------------

bool CParser::Parse(char* text)
{
    // Works inside the caller's buffer, writing zeros over the closing brackets, so the text has
    // to be writable and is spent afterwards.
    char* s = text;
    char* mark = s;
    bool inTag = false;
    while (*s) {
        // Text between tags is stepped over without being stored. A tag still open at the end of
        // the text is not parsed.
        if (*s == '<' && !inTag) {
            ++s;
            mark = s;
            inTag = true;
        } else if (*s == '>' && inTag) {
            // An element costs as much as its text (a path's data, a polygon's points).
            if (!Core::WorkCheck("an SVG document's elements", uint64_t(s - mark) + 1))
                return false;
            *s++ = 0;
            ParseElement(mark);
            mark = s;
            inTag = false;
        } else {
            ++s;
        }
    }
    return true;
}

void CParser::ParseElement(char* s)
{
    // Pointers into the text itself, as name and value in turn. The loop stops at 254 entries,
    // which leaves the last two of the 256 for the null pair that ends the list.
    const char* attributes[kMaxAttributes * 2];
    int count = 0;
    // Both can be set: "<g />" starts and ends in one tag. A closing tag has just end set, and so
    // reads no attributes.
    bool start = false;
    bool end = false;
    while (*s && IsSpace(*s))
        ++s;
    if (*s == '/') {
        ++s;
        end = true;
    } else {
        start = true;
    }
    // Declarations, comments and document types make no element.
    if (!*s || *s == '?' || *s == '!')
        return;
    const char* name = s;
    while (*s && !IsSpace(*s))
        ++s;
    // Cuts the name off in place. The zero overwrites the white space after it, and the scan goes
    // on behind it.
    if (*s)
        *s++ = 0;
    while (!end && *s && count < (kMaxAttributes - 1) * 2) {
        while (*s && IsSpace(*s))
            ++s;
        if (!*s)
            break;
        // A slash where a name should begin marks an element that closes itself.
        if (*s == '/') {
            end = true;
            break;
        }
        const char* attributeName = s;
        while (*s && !IsSpace(*s) && *s != '=')
            ++s;
        if (*s)
            *s++ = 0;
        // Skips the equals sign and any space up to the opening quote, single or double. The value
        // then runs to the same kind of quote, so the other kind may appear inside it.
        while (*s && *s != '"' && *s != '\'')
            ++s;
        if (!*s)
            break; // a name with no quoted value after it is dropped
        const char quote = *s++;
        const char* value = s;
        while (*s && *s != quote)
            ++s;
        if (*s)
            *s++ = 0;
        attributes[count++] = attributeName;
        attributes[count++] = value;
    }
    attributes[count] = nullptr;
    attributes[count + 1] = nullptr;
    // Start comes before end, so a group that closes itself is pushed and then popped at once.
    if (start)
        StartElement(name, attributes);
    if (end)
        EndElement(name);
}

void CParser::StartElement(const char* name, const char** attributes)
{
    // Shapes inside defs are not drawn, so they are ignored here. Groups inside are not pushed
    // either, which EndElement matches by not popping for them.
    if (m_inDefs) {
        if (std::strcmp(name, "linearGradient") == 0)
            ParseGradient(attributes, 2);
        else if (std::strcmp(name, "radialGradient") == 0)
            ParseGradient(attributes, 3);
        else if (std::strcmp(name, "stop") == 0)
            ParseStop(attributes);
        return;
    }
    // A group stays pushed until its closing tag, so what lies inside inherits its attributes.
    // Shapes push and pop around their own handler, because their attributes concern them alone.
    if (std::strcmp(name, "g") == 0) {
        Push();
        ParseAttributes(attributes);
    } else if (std::strcmp(name, "path") == 0) {
        Push();
        ParsePath(attributes);
        Pop();
    } else if (std::strcmp(name, "rect") == 0) {
        Push();
        ParseRect(attributes);
        Pop();
    } else if (std::strcmp(name, "circle") == 0) {
        Push();
        ParseCircle(attributes);
        Pop();
    } else if (std::strcmp(name, "ellipse") == 0) {
        Push();
        ParseEllipse(attributes);
        Pop();
    } else if (std::strcmp(name, "line") == 0) {
        Push();
        ParseLine(attributes);
        Pop();
    } else if (std::strcmp(name, "polyline") == 0) {
        Push();
        ParsePoly(attributes, false);
        Pop();
    } else if (std::strcmp(name, "polygon") == 0) {
        Push();
        ParsePoly(attributes, true);
        Pop();
    } else if (std::strcmp(name, "linearGradient") == 0) {
        // Gradients are also accepted outside defs. They push no state, since their geometry goes
        // into a definition and not into the stack.
        ParseGradient(attributes, 2);
    } else if (std::strcmp(name, "radialGradient") == 0) {
        ParseGradient(attributes, 3);
    } else if (std::strcmp(name, "stop") == 0) {
        ParseStop(attributes);
    } else if (std::strcmp(name, "defs") == 0) {
        m_inDefs = true;
    } else if (std::strcmp(name, "svg") == 0) {
        // Writes to the current entry without a push, so attributes on the root element become the
        // defaults for the whole document.
        ParseSVGElement(attributes);
    }
}

void CParser::EndElement(const char* name)
{
    if (std::strcmp(name, "g") == 0) {
        // Uses the same test as the start of a group; popping here for a group that was never
        // pushed would take away an outer group's state.
        if (!m_inDefs)
            Pop();
    } else if (std::strcmp(name, "defs") == 0) {
        m_inDefs = false;
    }
}

// Attributes --------------------------------------------------------------------------------------

void CParser::ParseAttributes(const char** attributes)
{
    // Pairs end at the null name that ParseElement places after the last one. They apply in the
    // order written, so a later one overrides an earlier one.
    for (int i = 0; attributes[i]; i += 2)
        ParseAttribute(attributes[i], attributes[i + 1]);
}

// Splits "fill:red; stroke:none" at the semicolons and passes each piece to ParseAttribute as if
// it were an XML attribute. A piece named "style" comes back here with the text after its colon,
// which is shorter each time, so the recursion ends.
void CParser::ParseStyle(const char* text)
{
    while (*text) {
        const char* start = text;
        while (*text && *text != ';')
            ++text;
        const char* end = text;
        if (*text)
            ++text;
        // name ':' value, white space around both trimmed, each at most 511 characters.
        const char* colon = start;
        while (colon < end && *colon != ':')
            ++colon;
        // A piece without a colon, such as the empty one after a final semicolon, is skipped.
        if (colon == end)
            continue;
        auto trim = [](const char* a, const char* b, char* out) {
            while (a < b && IsSpace(*a))
                ++a;
            while (b > a && IsSpace(b[-1]))
                --b;
            // Leaves the last of the 512 places for the closing zero; longer text is cut.
            const size_t n = std::min<size_t>(size_t(b - a), 511);
            std::memcpy(out, a, n);
            out[n] = 0;
        };
        char name[512];
        char value[512];
        trim(start, colon, name);
        trim(colon + 1, end, value);
        ParseAttribute(name, value);
    }
}

namespace {

// A number past float's range ("1e999") reads as infinite: such an opacity is the default,
// since an opacity turns into an integer alpha.
float ClampOpacity(const char* value)
{
    const float opacity = ReadPlainNumber(value);
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0f, 1.0f) : 1.0f;
}

// Takes the id out of "url(#a)", giving "a". The caller has already matched the "url(" that is
// skipped here. It stops at the parenthesis, the end, or 63 characters, to fit the 64-byte names.
void ParseUrl(char* id, const char* value)
{
    const char* s = value + 4; // "url("
    if (*s == '#')
        ++s;
    int n = 0;
    while (n < 63 && s[n] && s[n] != ')') {
        id[n] = s[n];
        ++n;
    }
    id[n] = 0;
}

// 1 is round and 2 square; any other word gives 0, a butt end.
uint8_t ParseLineCap(const char* value)
{
    if (std::strcmp(value, "round") == 0)
        return 1;
    if (std::strcmp(value, "square") == 0)
        return 2;
    return 0;
}

// 1 is round and 2 bevel; any other word gives 0, a mitre.
uint8_t ParseLineJoin(const char* value)
{
    if (std::strcmp(value, "round") == 0)
        return 1;
    if (std::strcmp(value, "bevel") == 0)
        return 2;
    return 0;
}

} // namespace

// The single place for presentation attributes, reached from XML attributes and from style text,
// and by the shape handlers for names they do not know. It changes the current entry, so the
// caller must have pushed first if the effect should end with its element. False means an unknown
// name, which is ignored.
bool CParser::ParseAttribute(const char* name, const char* value)
{
    CAttributeState& attr = Top();
    if (std::strcmp(name, "style") == 0) {
        ParseStyle(value);
    } else if (std::strcmp(name, "display") == 0) {
        // Can just be switched off: a child of a hidden group copies the 0 and has no value that
        // shows it again.
        if (std::strcmp(value, "none") == 0)
            attr.visible = 0;
    } else if (std::strcmp(name, "fill") == 0) {
        if (std::strcmp(value, "none") == 0) {
            attr.hasFill = 0;
        } else if (std::strncmp(value, "url(", 4) == 0) {
            // The name alone is stored; whether such a gradient exists is settled in AddShape.
            attr.hasFill = 2;
            ParseUrl(attr.fillGradient, value);
        } else {
            attr.hasFill = 1;
            attr.fillColor = ParseColor(value, m_currentColor);
        }
    } else if (std::strcmp(name, "stroke") == 0) {
        if (std::strcmp(value, "none") == 0) {
            attr.hasStroke = 0;
        } else if (std::strncmp(value, "url(", 4) == 0) {
            attr.hasStroke = 2;
            ParseUrl(attr.strokeGradient, value);
        } else {
            attr.hasStroke = 1;
            attr.strokeColor = ParseColor(value, m_currentColor);
        }
    } else if (std::strcmp(name, "opacity") == 0) {
        attr.opacity = ClampOpacity(value);
    } else if (std::strcmp(name, "fill-opacity") == 0) {
        attr.fillOpacity = ClampOpacity(value);
    } else if (std::strcmp(name, "stroke-opacity") == 0) {
        attr.strokeOpacity = ClampOpacity(value);
    } else if (std::strcmp(name, "stop-opacity") == 0) {
        attr.stopOpacity = ClampOpacity(value);
    } else if (std::strcmp(name, "stroke-width") == 0) {
        attr.strokeWidth = ParseCoordinate(value, 0, ActualLength());
    } else if (std::strcmp(name, "stroke-dashoffset") == 0) {
        attr.strokeDashOffset = ParseCoordinate(value, 0, ActualLength());
    } else if (std::strcmp(name, "font-size") == 0) {
        // Here em refers to the font size in force before this attribute, which is the inherited
        // one unless it was set earlier in the element.
        attr.fontSize = ParseCoordinate(value, 0, ActualLength());
    } else if (std::strcmp(name, "stroke-dasharray") == 0) {
        // Taken as "none", which means a solid line.
        if (value[0] == 'n') {
            attr.strokeDashCount = 0;
        } else {
            int count = 0;
            float sum = 0;
            const char* s = value;
            // Reads lengths parted by commas or spaces and drops the ninth and later ones. Each is
            // copied out to end it with a zero, because the text around it must stay as it is.
            while (*s && count < 8) {
                while (*s && (IsSpace(*s) || *s == ','))
                    ++s;
                if (!*s)
                    break;
                char token[64];
                const char* start = s;
                while (*s && !IsSpace(*s) && *s != ',')
                    ++s;
                const size_t n = std::min<size_t>(size_t(s - start), 63);
                std::memcpy(token, start, n);
                token[n] = 0;
                // Percentages refer to the diagonal length of the view, and negative lengths lose
                // their sign.
                attr.strokeDashArray[count] = std::fabs(ParseCoordinate(token, 0, ActualLength()));
                sum += attr.strokeDashArray[count];
                ++count;
            }
            // Dashes that are all zero would make a pattern of no length, so they count as a solid
            // line.
            attr.strokeDashCount = sum > 1e-6f ? count : 0;
        }
    } else if (std::strcmp(name, "stroke-linecap") == 0) {
        attr.strokeLineCap = ParseLineCap(value);
    } else if (std::strcmp(name, "stroke-linejoin") == 0) {
        attr.strokeLineJoin = ParseLineJoin(value);
    } else if (std::strcmp(name, "stroke-miterlimit") == 0) {
        attr.miterLimit = std::max(0.0f, ReadPlainNumber(value));
    } else if (std::strcmp(name, "fill-rule") == 0) {
        attr.fillRule = std::strcmp(value, "evenodd") == 0 ? 1 : 0;
    } else if (std::strcmp(name, "transform") == 0) {
        float xform[6];
        ParseTransform(xform, value);
        After(attr.xform, xform); // the element's list applies before the inherited transform
    } else if (std::strcmp(name, "stop-color") == 0) {
        attr.stopColor = ParseColor(value, m_currentColor);
    } else if (std::strcmp(name, "offset") == 0) {
        // Origin 0 and length 1 make "50%" and "0.5" the same offset, 0.5.
        attr.stopOffset = ParseCoordinate(value, 0, 1);
    } else if (std::strcmp(name, "id") == 0) {
        CopyId(attr.id, value, 63);
    } else if (std::strcmp(name, "color") == 0) {
        // Takes effect from here on, so a "currentcolor" earlier in the same element still got the
        // previous value.
        m_currentColor = ParseColor(value, m_currentColor);
    } else {
        return false;
    }
    return true;
}

void CParser::ParseTransform(float* xform, const char* text)
{
    // Multiplies the listed functions into one matrix, starting from the identity, so empty or
    // unreadable text has no effect. For "translate(10) scale(2)" a point at x = 1 is first scaled
    // to 2 and then moved to 12.
    SetIdentity(xform);
    const char* s = text;
    while (*s) {
        struct Function
        {
            const char* name;
            int maxArgs;
        } static const kFunctions[] = {{"matrix", 6}, {"translate", 2}, {"scale", 2},
                                       {"rotate", 3}, {"skewX", 1},     {"skewY", 1}};
        const Function* found = nullptr;
        for (const auto& f : kFunctions)
            if (std::strncmp(s, f.name, std::strlen(f.name)) == 0) {
                found = &f;
                break;
            }
        // Separators and unknown letters are passed one character at a time until a known name
        // begins.
        if (!found) {
            ++s;
            continue;
        }
        s += std::strlen(found->name);
        // The numbers between the next '(' and ')'.
        while (*s && *s != '(')
            ++s;
        if (!*s)
            break;
        ++s;
        // Large enough for the longest list: numbers past a function's limit, at most 6, are
        // counted as too many and not stored.
        float args[8];
        int count = 0;
        bool tooMany = false;
        while (*s && *s != ')') {
            if (StartsNumber(*s)) {
                float value = 0;
                const char* next = ParseNumber(s, value);
                if (next == s) { // a lone sign or dot
                    ++s;
                    continue;
                }
                s = next;
                if (count < found->maxArgs)
                    args[count++] = value;
                else
                    tooMany = true;
            } else {
                ++s;
            }
        }
        if (*s)
            ++s;
        // Too many numbers ignore the function; too few (or none) as well.
        if (tooMany || count == 0)
            continue;
        float t[6];
        SetIdentity(t);
        const std::string_view name(found->name);
        if (name == "matrix") {
            // The six numbers stand in the same order as in the matrices here, so they can be
            // copied as they are; fewer have no meaning and skip the function.
            if (count < 6)
                continue;
            std::memcpy(t, args, sizeof t);
        } else if (name == "translate") {
            t[4] = args[0];
            t[5] = count > 1 ? args[1] : 0;
        } else if (name == "scale") {
            t[0] = args[0];
            // One number scales both axes alike, while a translation with one number leaves y in
            // place.
            t[3] = count > 1 ? args[1] : args[0];
        } else if (name == "rotate") {
            // The document gives degrees, the library functions take radians.
            const float a = args[0] / 180.0f * float(kPi);
            const float c = std::cos(a);
            const float sn = std::sin(a);
            const float rotation[6] = {c, sn, -sn, c, 0, 0};
            // With a centre the matrix moves it to the origin, turns, and moves it back. For
            // rotate(90 10 10) the point (10,0) becomes (0,-10), then (10,0), then (20,10).
            if (count == 3) {
                const float to[6] = {1, 0, 0, 1, -args[1], -args[2]};
                const float back[6] = {1, 0, 0, 1, args[1], args[2]};
                std::memcpy(t, to, sizeof t);
                Then(t, rotation);
                Then(t, back);
            } else {
                std::memcpy(t, rotation, sizeof t);
            }
        } else if (name == "skewX") {
            t[2] = std::tan(args[0] / 180.0f * float(kPi));
        } else if (name == "skewY") {
            t[1] = std::tan(args[0] / 180.0f * float(kPi));
        }
        // The leftmost function applies last.
        After(xform, t);
    }
}

// Geometry ----------------------------------------------------------------------------------------

void CParser::LineTo(float x, float y)
{
    // Stores a line as a cubic with its controls at one and two thirds, so that paths consist of
    // one kind of segment: from 0 to 9 the controls are 3 and 6. Without a point to start from
    // nothing is added.
    if (m_points.size() < 2)
        return;
    const float px = m_points[m_points.size() - 2];
    const float py = m_points[m_points.size() - 1];
    const float dx = x - px;
    const float dy = y - py;
    CubicTo(px + dx / 3.0f, py + dy / 3.0f, x - dx / 3.0f, y - dy / 3.0f, x, y);
}

namespace {

// Begins with the two end points, then widens each axis by the curve's turning points, which gives
// the true extent and not that of the controls. For 0, 4, 4, 0 the derivative has a = 0, b = -24,
// c = 12, a root at 0.5, and the value there is 3.
void CurveBounds(float* bounds, const float* curve)
{
    bounds[0] = std::min(curve[0], curve[6]);
    bounds[1] = std::min(curve[1], curve[7]);
    bounds[2] = std::max(curve[0], curve[6]);
    bounds[3] = std::max(curve[1], curve[7]);
    for (int axis = 0; axis < 2; ++axis) {
        const double v0 = curve[axis], v1 = curve[2 + axis], v2 = curve[4 + axis], v3 = curve[6 + axis];
        // Roots of the derivative a t^2 + b t + c.
        const double a = -3 * v0 + 9 * v1 - 9 * v2 + 3 * v3;
        const double b = 6 * v0 - 12 * v1 + 6 * v2;
        const double c = 3 * v1 - 3 * v0;
        double roots[2];
        int count = 0;
        // Without a square term the derivative is a line with one root, or a constant with none.
        // Using the quadratic formula here would divide by almost zero.
        if (std::fabs(a) < 1e-12) {
            if (std::fabs(b) > 1e-12)
                roots[count++] = -c / b;
        } else {
            const double d = b * b - 4 * a * c;
            if (d > 1e-12) {
                roots[count++] = (-b + std::sqrt(d)) / (2 * a);
                roots[count++] = (-b - std::sqrt(d)) / (2 * a);
            }
        }
        for (int i = 0; i < count; ++i) {
            const double t = roots[i];
            // Roots outside the curve do not count, and the ends have been taken in already.
            if (t > 1e-12 && t < 1 - 1e-12) {
                const double it = 1 - t;
                const float v = float(it * it * it * v0 + 3 * it * it * t * v1 + 3 * it * t * t * v2 + t * t * t * v3);
                bounds[axis] = std::min(bounds[axis], v);
                bounds[2 + axis] = std::max(bounds[2 + axis], v);
            }
        }
    }
}

// Needs at least one point. Neighbouring curves share a point, so each step moves three points on;
// 7 points give the curves at 0 and 3.
void PathBounds(float* bounds, const std::vector<float>& points, int count)
{
    bounds[0] = bounds[2] = points[0];
    bounds[1] = bounds[3] = points[1];
    for (int i = 0; i + 3 < count; i += 3) {
        float b[4];
        CurveBounds(b, &points[size_t(i) * 2]);
        bounds[0] = std::min(bounds[0], b[0]);
        bounds[1] = std::min(bounds[1], b[1]);
        bounds[2] = std::max(bounds[2], b[2]);
        bounds[3] = std::max(bounds[3], b[3]);
    }
}

} // namespace

// Turns m_points into a finished sub-path at the head of m_paths and empties m_points in all
// cases. The element's state must still be on top, since its transform is applied here.
void CParser::FinishSubPath(bool closed)
{
    const int before = int(m_points.size() / 2);
    // A start and one segment make 4 points, so a lone move leaves nothing to draw.
    if (before < 4) {
        ResetPath();
        return;
    }
    // Closing adds a real segment back to the start, for instance three more points to a
    // rectangle's 10. It has to come before the count that is stored.
    if (closed)
        LineTo(m_points[0], m_points[1]);
    const int count = int(m_points.size() / 2);
    // Keeps the rule of 3n+1 points that PathBounds and the drawing loop rely on.
    if ((count - 1) % 3 != 0) {
        ResetPath();
        return;
    }
    // Counted before the allocation, so a document over its budget is refused without the memory
    // being taken.
    Charge(sizeof(SVGPath) + m_points.size() * sizeof(float));
    auto path = std::make_unique<SVGPath>();
    path->points.resize(m_points.size());
    const float* xform = Top().xform;
    // From here on the points lie in the space of the whole document; the element's transform is
    // not needed for them again.
    for (int i = 0; i < count; ++i)
        Apply(path->points[size_t(i) * 2], path->points[size_t(i) * 2 + 1], m_points[size_t(i) * 2],
              m_points[size_t(i) * 2 + 1], xform);
    path->pointCount = count;
    path->closed = closed ? 1 : 0;
    PathBounds(path->bounds, path->points, count);
    path->next = m_paths;
    m_paths = path.release();
    ResetPath();
}

// The bounds of the element's outline in its own space, for object-bounding-box gradients.
void CParser::LocalBounds(float* bounds, const float* xform) const
{
    // The stored points are already transformed, so they are taken back by the inverse. Control
    // points are included, which can make this box larger than the drawn outline.
    float inverse[6];
    Inverse(inverse, xform);
    bool first = true;
    for (const SVGPath* path = m_paths; path; path = path->next) {
        for (int i = 0; i < path->pointCount; ++i) {
            float x;
            float y;
            Apply(x, y, path->points[size_t(i) * 2], path->points[size_t(i) * 2 + 1], inverse);
            if (first) {
                bounds[0] = bounds[2] = x;
                bounds[1] = bounds[3] = y;
                first = false;
            } else {
                bounds[0] = std::min(bounds[0], x);
                bounds[1] = std::min(bounds[1], y);
                bounds[2] = std::max(bounds[2], x);
                bounds[3] = std::max(bounds[3], y);
            }
        }
    }
    // Without any point the box is empty at the origin.
    if (first)
        bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
}

SVGGradient* CParser::ResolveGradient(const char* id, const float* localBounds, uint8_t& paintType)
{
    CGradientData* data = nullptr;
    for (const auto& g : m_gradients)
        if (std::strcmp(g->id, id) == 0) {
            data = g.get();
            break;
        }
    if (!data)
        return nullptr;
    // The stops may come from a referenced definition.
    const CGradientData* withStops = data;
    // Follows references until a definition has stops. The limit of 32 steps ends a circle of
    // definitions that name each other. Just the stops come from there; geometry, units, transform
    // and spread stay those of the definition asked for.
    for (int steps = 0; withStops->stops.empty() && withStops->ref[0] && steps < 32; ++steps) {
        const CGradientData* next = nullptr;
        for (const auto& g : m_gradients)
            if (std::strcmp(g->id, withStops->ref) == 0) {
                next = g.get();
                break;
            }
        if (!next || next == withStops)
            break;
        withStops = next;
    }
    if (withStops->stops.empty())
        return nullptr;
    // The stops are copied for each paint that uses them, so they count each time.
    Charge(sizeof(SVGGradient) + withStops->stops.size() * sizeof(SVGGradientStop));

    float ox, oy, sw, sh;
    // Chooses the box for percentages: the shape's own bounds, or the view when the gradient uses
    // user space.
    if (data->units == 1) {
        ox = localBounds[0];
        oy = localBounds[1];
        sw = localBounds[2] - localBounds[0];
        sh = localBounds[3] - localBounds[1];
        // Plain numbers are fractions of the box.
        for (CCoordinate* c : {&data->x1, &data->y1, &data->x2, &data->y2, &data->cx, &data->cy, &data->r, &data->fx,
                               &data->fy})
            if (c->units == kUser) {
                // Changes the stored definition: 0.5 becomes 50%. The next shape finds the unit
                // already set to percent, so nothing is multiplied twice, and the percentage is
                // still taken from that shape's own box.
                c->value *= 100;
                c->units = kPercent;
            }
    } else {
        ox = ActualOriginX();
        oy = ActualOriginY();
        sw = ActualWidth();
        sh = ActualHeight();
    }
    // The radius belongs to neither axis, so its percentages use this length.
    const float diagonal = std::sqrt(sw * sw + sh * sh) / std::sqrt(2.0f);

    auto gradient = std::make_unique<SVGGradient>();
    if (data->type == 2) {
        const float x1 = ConvertToPixels(data->x1, ox, sw);
        const float y1 = ConvertToPixels(data->y1, oy, sh);
        const float x2 = ConvertToPixels(data->x2, ox, sw);
        const float y2 = ConvertToPixels(data->y2, oy, sh);
        const float dx = x2 - x1;
        const float dy = y2 - y1;
        // Maps gradient space to the document so that (0,0) is the start and (0,1) the end. From
        // (10,0) to (110,0) the matrix is 0, -100, 100, 0, 10, 0, and (0,1) goes to (100 + 10, 0).
        const float t[6] = {dy, -dx, dx, dy, x1, y1};
        std::memcpy(gradient->xform, t, sizeof t);
        gradient->fx = gradient->fy = 0;
    } else {
        const float cx = ConvertToPixels(data->cx, ox, sw);
        const float cy = ConvertToPixels(data->cy, oy, sh);
        const float fx = ConvertToPixels(data->fx, ox, sw);
        const float fy = ConvertToPixels(data->fy, oy, sh);
        const float r = ConvertToPixels(data->r, 0, diagonal);
        // Maps the unit circle to the gradient's circle.
        const float t[6] = {r, 0, 0, r, cx, cy};
        std::memcpy(gradient->xform, t, sizeof t);
        // The focal point is kept in units of the radius, relative to the centre: fx 60 with cx 50
        // and r 50 gives 0.2. A radius of 0 puts it in the centre instead of dividing by it.
        gradient->fx = r != 0 ? (fx - cx) / r : 0;
        gradient->fy = r != 0 ? (fy - cy) / r : 0;
    }
    // The gradient's own transform applies first and the element's after it, so the gradient
    // follows the shape it paints.
    Then(gradient->xform, data->xform);
    Then(gradient->xform, Top().xform);
    gradient->spread = data->spread;
    gradient->stops = withStops->stops;
    paintType = data->type;
    return gradient.release();
}

void CParser::AddShape()
{
    // Elements without an outline, such as a rectangle of no width, come here too and make no
    // shape.
    if (!m_paths)
        return;
    const CAttributeState& attr = Top();
    Charge(sizeof(SVGShape));
    auto shape = std::make_unique<SVGShape>();
    std::memcpy(shape->id, attr.id, sizeof shape->id);
    const float* t = attr.xform;
    // A stroke has one width, so an uneven transform is averaged: scaling by 2 and 4 gives 3, and
    // a stroke of 1 becomes 3. Dash lengths follow the same factor.
    const float scale = (std::sqrt(t[0] * t[0] + t[2] * t[2]) + std::sqrt(t[1] * t[1] + t[3] * t[3])) / 2.0f;
    shape->strokeWidth = attr.strokeWidth * scale;
    shape->strokeDashOffset = attr.strokeDashOffset * scale;
    shape->strokeDashCount = attr.strokeDashCount;
    for (int i = 0; i < attr.strokeDashCount; ++i)
        shape->strokeDashArray[i] = attr.strokeDashArray[i] * scale;
    shape->strokeLineJoin = attr.strokeLineJoin;
    shape->strokeLineCap = attr.strokeLineCap;
    shape->miterLimit = attr.miterLimit;
    shape->fillRule = attr.fillRule;
    shape->opacity = attr.opacity;
    shape->flags = attr.visible ? 1 : 0;
    // The shape takes the sub-paths over, and clearing m_paths lets the next element begin with
    // none.
    shape->paths = m_paths;
    m_paths = nullptr;

    bool first = true;
    // The shape's box is the union of its sub-paths' boxes; the first is copied so that no
    // starting value takes part in it.
    for (const SVGPath* path = shape->paths; path; path = path->next) {
        if (first) {
            std::memcpy(shape->bounds, path->bounds, sizeof shape->bounds);
            first = false;
        } else {
            shape->bounds[0] = std::min(shape->bounds[0], path->bounds[0]);
            shape->bounds[1] = std::min(shape->bounds[1], path->bounds[1]);
            shape->bounds[2] = std::max(shape->bounds[2], path->bounds[2]);
            shape->bounds[3] = std::max(shape->bounds[3], path->bounds[3]);
        }
    }

    float local[4] = {0, 0, 0, 0};
    // Fills in one paint. A plain colour gets its opacity as alpha, so 0.5 becomes 127. A gradient
    // that cannot be resolved leaves type 0, which is not painted.
    auto setPaint = [&](SVGPaint& paint, uint8_t kind, uint32_t color, float opacity, const char* gradientId) {
        if (kind == 1) {
            paint.type = 1;
            paint.color = color | uint32_t(int(opacity * 255)) << 24;
        } else if (kind == 2) {
            std::swap(m_paths, shape->paths); // the element's own outline gives the local bounds
            LocalBounds(local, t);
            // The second swap gives the outline back to the shape; until then it hangs on the
            // parser, where LocalBounds looks for it.
            std::swap(m_paths, shape->paths);
            uint8_t type = 0;
            paint.gradient = ResolveGradient(gradientId, local, type);
            paint.type = paint.gradient ? type : 0;
        }
    };
    setPaint(shape->fill, attr.hasFill, attr.fillColor, attr.fillOpacity, attr.fillGradient);
    setPaint(shape->stroke, attr.hasStroke, attr.strokeColor, attr.strokeOpacity, attr.strokeGradient);

    // Linked at the end, so later elements are painted over earlier ones.
    SVGShape* added = shape.release();
    if (m_lastShape)
        m_lastShape->next = added;
    else
        m_image->shapes = added;
    m_lastShape = added;
}

// Shapes ------------------------------------------------------------------------------------------

namespace {

// Numbers needed before a command can run. 0 is for closing, which takes none, and -1 marks a
// letter that is no command.
int ArgumentCount(char command)
{
    switch (command) {
    case 'v': case 'V': case 'h': case 'H':
        return 1;
    case 'm': case 'M': case 'l': case 'L': case 't': case 'T':
        return 2;
    case 'q': case 'Q': case 's': case 'S':
        return 4;
    case 'c': case 'C':
        return 6;
    case 'a': case 'A':
        return 7;
    case 'z': case 'Z':
        return 0;
    default:
        return -1;
    }
}

// The signed angle from u to v. Rounding can push the cosine just past 1, where acos would give
// NaN, so it is clamped first; the sign comes from the cross product.
double VectorAngle(double ux, double uy, double vx, double vy)
{
    const double r = std::clamp((ux * vx + uy * vy) / (std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy)),
                                -1.0, 1.0);
    return (ux * vy < uy * vx ? -1.0 : 1.0) * std::acos(r);
}

} // namespace

// Converts an arc given by its end points into centre and angles, then into cubics. args holds two
// radii, the rotation in degrees, the large and sweep flags, and the end point. The current point
// is read as the start and left at the end.
void CParser::PathArc(float& cpx, float& cpy, const float* args, bool relative)
{
    double rx = std::fabs(args[0]);
    double ry = std::fabs(args[1]);
    const double rotation = args[2] / 180.0 * kPi;
    // Any number that is not zero sets a flag.
    const int largeArc = std::fabs(args[3]) > 1e-6 ? 1 : 0;
    const int sweep = std::fabs(args[4]) > 1e-6 ? 1 : 0;
    const double x1 = cpx;
    const double y1 = cpy;
    const double x2 = relative ? cpx + args[5] : args[5];
    const double y2 = relative ? cpy + args[6] : args[6];
    double dx = x1 - x2;
    double dy = y1 - y2;
    const double d0 = std::sqrt(dx * dx + dy * dy);
    // The fallback for arcs that cannot be computed: a line to the same end, so the path goes on
    // from the right place.
    const auto straight = [&] {
        LineTo(float(x2), float(y2));
        cpx = float(x2);
        cpy = float(y2);
    };
    // Equal ends leave the ellipse undetermined, and a radius of zero would be divided by below.
    if (d0 < 1e-6 || rx < 1e-6 || ry < 1e-6)
        return straight();
    const double sinrx = std::sin(rotation);
    const double cosrx = std::cos(rotation);
    // Half the vector between the ends, turned into the axes of the ellipse, where the equations
    // lose the rotation.
    const double x1p = cosrx * dx / 2 + sinrx * dy / 2;
    const double y1p = -sinrx * dx / 2 + cosrx * dy / 2;
    double d = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Radii too small to reach both ends are enlarged in proportion until they do: radii of 10 for
    // ends 40 apart give d = 400 / 100 = 4, and its root 2 makes them 20.
    if (d > 1) {
        d = std::sqrt(d);
        rx *= d;
        ry *= d;
    }
    double sa = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double sb = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After such an enlargement this should be zero and can fall just below it by rounding; the
    // root needs it not negative.
    if (sa < 0)
        sa = 0;
    double s = sb > 0 ? std::sqrt(sa / sb) : 0;
    // Two ellipses pass through both ends; the sign picks the centre that fits the two flags.
    if (largeArc == sweep)
        s = -s;
    const double cxp = s * rx * y1p / ry;
    const double cyp = s * -ry * x1p / rx;
    const double cx = (x1 + x2) / 2 + cosrx * cxp - sinrx * cyp;
    const double cy = (y1 + y2) / 2 + sinrx * cxp + cosrx * cyp;
    const double ux = (x1p - cxp) / rx;
    const double uy = (y1p - cyp) / ry;
    const double vx = (-x1p - cxp) / rx;
    const double vy = (-y1p - cyp) / ry;
    // a1 is where the arc starts and da how far it turns, both measured on the unit circle the
    // ellipse is scaled to.
    const double a1 = VectorAngle(1, 0, ux, uy);
    double da = VectorAngle(ux, uy, vx, vy);
    // VectorAngle gives the shorter way round. When its direction differs from the sweep flag, a
    // full turn is added or taken off.
    if (sweep == 0 && da > 0)
        da -= 2 * kPi;
    else if (sweep == 1 && da < 0)
        da += 2 * kPi;
    // Numbers that overflowed (infinite radii or ends) leave no angle to split: a line, as for
    // degenerate arcs.
    if (!std::isfinite(a1) || !std::isfinite(da))
        return straight();

    // Keeps each piece within a quarter turn, where one cubic follows the ellipse closely: 80
    // degrees make one piece, 100 degrees make two.
    const int divisions = int(std::fabs(da) / (kPi * 0.5) + 1.0);
    const double hda = (da / double(divisions)) / 2.0;
    // The control arm for one piece, relative to the radius. For a quarter turn hda is 45 degrees
    // and the result about 0.5523; turning the other way makes it negative.
    double kappa = std::fabs(4.0 / 3.0 * (1.0 - std::cos(hda)) / std::sin(hda));
    if (da < 0)
        kappa = -kappa;
    double px = 0, py = 0, ptanx = 0, ptany = 0;
    // The first round just computes the start and its tangent. Later rounds draw a curve from the
    // previous point, leaving along its tangent and arriving along the new one.
    for (int i = 0; i <= divisions; ++i) {
        const double a = a1 + da * (double(i) / double(divisions));
        const double ex = std::cos(a) * rx;
        const double ey = std::sin(a) * ry;
        const double x = cx + cosrx * ex - sinrx * ey;
        const double y = cy + sinrx * ex + cosrx * ey;
        const double tx0 = -std::sin(a) * rx * kappa;
        const double ty0 = std::cos(a) * ry * kappa;
        const double tanx = cosrx * tx0 - sinrx * ty0;
        const double tany = sinrx * tx0 + cosrx * ty0;
        if (i > 0)
            CubicTo(float(px + ptanx), float(py + ptany), float(x - tanx), float(y - tany), float(x), float(y));
        px = x;
        py = y;
        ptanx = tanx;
        ptany = tany;
    }
    // Taken from the given end point and not from the last computed one, so rounding does not
    // build up along the path.
    cpx = float(x2);
    cpy = float(y2);
}

void CParser::ParsePath(const char** attributes)
{
    // The outline is built after all attributes have been read, because FinishSubPath needs the
    // transform even when it is written after the data.
    const char* data = nullptr;
    for (int i = 0; attributes[i]; i += 2) {
        if (std::strcmp(attributes[i], "d") == 0)
            data = attributes[i + 1];
        else
            ParseAttribute(attributes[i], attributes[i + 1]);
    }
    if (data) {
        ResetPath();
        float cpx = 0, cpy = 0;     // current point
        float cpx2 = 0, cpy2 = 0;   // the control point kept for S and T
        float firstX = 0, firstY = 0;
        bool seenMove = false;
        char command = 0;
        // The numbers the current command takes. They gather in args until there are enough, the
        // command runs, and the count starts anew, so "L 1 1 2 2" draws two lines.
        int required = -1;
        int count = 0;
        float args[10];
        const char* s = data;
        while (*s) {
            while (*s && (IsSpace(*s) || *s == ','))
                ++s;
            if (!*s)
                break;
            if (StartsNumber(*s)) {
                float value = 0;
                const char* next = ParseNumber(s, value);
                if (next == s) {
                    ++s;
                    continue;
                }
                s = next;
                // Numbers before a valid command, or after a closing one, belong to nothing and
                // are skipped.
                if (!command || required <= 0)
                    continue;
                args[count++] = value;
                if (count < required)
                    continue;
                count = 0;
                // Lower-case letters count from the current point, upper-case ones from the
                // origin.
                const bool rel = command >= 'a' && command <= 'z';
                switch (command) {
                case 'm':
                case 'M': {
                    const float x = rel ? cpx + args[0] : args[0];
                    const float y = rel ? cpy + args[1] : args[1];
                    // A move ends the open sub-path without closing it; MoveTo would otherwise
                    // drop its points.
                    if (!m_points.empty())
                        FinishSubPath(false);
                    MoveTo(x, y);
                    cpx = cpx2 = firstX = x;
                    cpy = cpy2 = firstY = y;
                    command = rel ? 'l' : 'L'; // further pairs are lines
                    break;
                }
                case 'l':
                case 'L':
                    cpx = rel ? cpx + args[0] : args[0];
                    cpy = rel ? cpy + args[1] : args[1];
                    LineTo(cpx, cpy);
                    // Commands that leave no control point set it to the current point, so a
                    // following S or T reflects to that point itself.
                    cpx2 = cpx;
                    cpy2 = cpy;
                    break;
                case 'h':
                case 'H':
                    cpx = rel ? cpx + args[0] : args[0];
                    LineTo(cpx, cpy);
                    cpx2 = cpx;
                    cpy2 = cpy;
                    break;
                case 'v':
                case 'V':
                    cpy = rel ? cpy + args[0] : args[0];
                    LineTo(cpx, cpy);
                    cpx2 = cpx;
                    cpy2 = cpy;
                    break;
                case 'c':
                case 'C': {
                    // The offset is taken once for all three points, so a relative curve measures
                    // them all from its start.
                    const float ox = rel ? cpx : 0;
                    const float oy = rel ? cpy : 0;
                    CubicTo(ox + args[0], oy + args[1], ox + args[2], oy + args[3], ox + args[4], oy + args[5]);
                    cpx2 = ox + args[2];
                    cpy2 = oy + args[3];
                    cpx = ox + args[4];
                    cpy = oy + args[5];
                    break;
                }
                case 's':
                case 'S': {
                    const float ox = rel ? cpx : 0;
                    const float oy = rel ? cpy : 0;
                    // The mirror image of the last control point about the current point, which
                    // continues the curve smoothly: at 10 with the control at 7 it is 13.
                    const float c1x = 2 * cpx - cpx2;
                    const float c1y = 2 * cpy - cpy2;
                    CubicTo(c1x, c1y, ox + args[0], oy + args[1], ox + args[2], oy + args[3]);
                    cpx2 = ox + args[0];
                    cpy2 = oy + args[1];
                    cpx = ox + args[2];
                    cpy = oy + args[3];
                    break;
                }
                case 'q':
                case 'Q':
                case 't':
                case 'T': {
                    const float ox = rel ? cpx : 0;
                    const float oy = rel ? cpy : 0;
                    float qx;
                    float qy;
                    float x;
                    float y;
                    if (command == 'q' || command == 'Q') {
                        qx = ox + args[0];
                        qy = oy + args[1];
                        x = ox + args[2];
                        y = oy + args[3];
                    } else {
                        qx = 2 * cpx - cpx2;
                        qy = 2 * cpy - cpy2;
                        x = ox + args[0];
                        y = oy + args[1];
                    }
                    // A quadratic curve becomes a cubic whose controls lie two thirds of the way
                    // from each end to the quadratic one: from 0 over 3 to 6 they are 2 and 4.
                    CubicTo(cpx + 2.0f / 3.0f * (qx - cpx), cpy + 2.0f / 3.0f * (qy - cpy), x + 2.0f / 3.0f * (qx - x),
                            y + 2.0f / 3.0f * (qy - y), x, y);
                    // The quadratic control is kept and not the cubic one computed from it,
                    // because a following T mirrors that.
                    cpx2 = qx;
                    cpy2 = qy;
                    cpx = x;
                    cpy = y;
                    break;
                }
                case 'a':
                case 'A':
                    PathArc(cpx, cpy, args, rel);
                    cpx2 = cpx;
                    cpy2 = cpy;
                    break;
                default:
                    break;
                }
            } else {
                const char letter = *s++;
                required = ArgumentCount(letter);
                // A new letter throws away numbers of an unfinished command.
                count = 0;
                if (required < 0 || (!seenMove && letter != 'M' && letter != 'm')) {
                    command = 0; // unknown letters and drawing before the first move are skipped
                    continue;
                }
                command = letter;
                if (letter == 'M' || letter == 'm')
                    seenMove = true;
                if (letter == 'z' || letter == 'Z') {
                    // Closing runs at once, since it takes no numbers that could set it off.
                    if (!m_points.empty())
                        FinishSubPath(true);
                    cpx = cpx2 = firstX;
                    cpy = cpy2 = firstY;
                    // Drawing may go on from the start point without a new move. If nothing
                    // follows, this single point is dropped by FinishSubPath.
                    MoveTo(firstX, firstY);
                }
            }
        }
        if (!m_points.empty())
            FinishSubPath(false);
    }
    AddShape();
}

void CParser::ParseRect(const char** attributes)
{
    // A radius of -1 means not given, which differs from a given 0.
    float x = 0, y = 0, w = 0, h = 0, rx = -1, ry = -1;
    for (int i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        if (std::strcmp(name, "x") == 0)
            x = ParseCoordinate(value, ActualOriginX(), ActualWidth());
        else if (std::strcmp(name, "y") == 0)
            y = ParseCoordinate(value, ActualOriginY(), ActualHeight());
        else if (std::strcmp(name, "width") == 0)
            w = ParseCoordinate(value, 0, ActualWidth());
        else if (std::strcmp(name, "height") == 0)
            h = ParseCoordinate(value, 0, ActualHeight());
        else if (std::strcmp(name, "rx") == 0)
            rx = std::fabs(ParseCoordinate(value, 0, ActualWidth()));
        else if (std::strcmp(name, "ry") == 0)
            ry = std::fabs(ParseCoordinate(value, 0, ActualHeight()));
        else
            ParseAttribute(name, value);
    }
    // A single given radius serves for both directions.
    if (rx < 0 && ry > 0)
        rx = ry;
    if (ry < 0 && rx > 0)
        ry = rx;
    // Limits the corners to half a side so that they cannot overlap. A radius still at -1 becomes
    // 0 here and gives square corners.
    rx = std::clamp(rx, 0.0f, std::fabs(w) / 2);
    ry = std::clamp(ry, 0.0f, std::fabs(h) / 2);
    // Without area there is no outline, and AddShape then makes nothing.
    if (w != 0 && h != 0) {
        ResetPath();
        // Almost square corners are drawn with lines alone; the fourth side comes from closing.
        if (rx < 0.00001f || ry < 0.0001f) {
            MoveTo(x, y);
            LineTo(x + w, y);
            LineTo(x + w, y + h);
            LineTo(x, y + h);
        } else {
            // The controls are measured from the corner of the rectangle, so the shorter distance
            // is used: a radius of 10 puts them about 4.48 from the corner.
            const float k = kOneMinusKappa;
            MoveTo(x + rx, y);
            LineTo(x + w - rx, y);
            CubicTo(x + w - rx * k, y, x + w, y + ry * k, x + w, y + ry);
            LineTo(x + w, y + h - ry);
            CubicTo(x + w, y + h - ry * k, x + w - rx * k, y + h, x + w - rx, y + h);
            LineTo(x + rx, y + h);
            CubicTo(x + rx * k, y + h, x, y + h - ry * k, x, y + h - ry);
            LineTo(x, y + ry);
            CubicTo(x, y + ry * k, x + rx * k, y, x + rx, y);
        }
        FinishSubPath(true);
    }
    AddShape();
}

// Four quarter arcs from (cx + rx, cy), closed.
void CParser::EllipseOutline(float cx, float cy, float rx, float ry)
{
    const float k = kKappa;
    ResetPath();
    MoveTo(cx + rx, cy);
    CubicTo(cx + rx, cy + ry * k, cx + rx * k, cy + ry, cx, cy + ry);
    CubicTo(cx - rx * k, cy + ry, cx - rx, cy + ry * k, cx - rx, cy);
    CubicTo(cx - rx, cy - ry * k, cx - rx * k, cy - ry, cx, cy - ry);
    CubicTo(cx + rx * k, cy - ry, cx + rx, cy - ry * k, cx + rx, cy);
    FinishSubPath(true);
}

void CParser::ParseCircle(const char** attributes)
{
    float cx = 0, cy = 0, r = 0;
    for (int i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        if (std::strcmp(name, "cx") == 0)
            cx = ParseCoordinate(value, ActualOriginX(), ActualWidth());
        else if (std::strcmp(name, "cy") == 0)
            cy = ParseCoordinate(value, ActualOriginY(), ActualHeight());
        else if (std::strcmp(name, "r") == 0)
            r = std::fabs(ParseCoordinate(value, 0, ActualLength()));
        else
            ParseAttribute(name, value);
    }
    // The radius has lost its sign by then, so just a radius of 0, or none given, leaves no
    // outline.
    if (r > 0)
        EllipseOutline(cx, cy, r, r);
    AddShape();
}

void CParser::ParseEllipse(const char** attributes)
{
    float cx = 0, cy = 0, rx = 0, ry = 0;
    for (int i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        if (std::strcmp(name, "cx") == 0)
            cx = ParseCoordinate(value, ActualOriginX(), ActualWidth());
        else if (std::strcmp(name, "cy") == 0)
            cy = ParseCoordinate(value, ActualOriginY(), ActualHeight());
        else if (std::strcmp(name, "rx") == 0)
            rx = std::fabs(ParseCoordinate(value, 0, ActualWidth()));
        else if (std::strcmp(name, "ry") == 0)
            ry = std::fabs(ParseCoordinate(value, 0, ActualHeight()));
        else
            ParseAttribute(name, value);
    }
    // Both radii have to be given; a missing one stays 0 and nothing is drawn.
    if (rx > 0 && ry > 0)
        EllipseOutline(cx, cy, rx, ry);
    AddShape();
}

void CParser::ParseLine(const char** attributes)
{
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (int i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        if (std::strcmp(name, "x1") == 0)
            x1 = ParseCoordinate(value, ActualOriginX(), ActualWidth());
        else if (std::strcmp(name, "y1") == 0)
            y1 = ParseCoordinate(value, ActualOriginY(), ActualHeight());
        else if (std::strcmp(name, "x2") == 0)
            x2 = ParseCoordinate(value, ActualOriginX(), ActualWidth());
        else if (std::strcmp(name, "y2") == 0)
            y2 = ParseCoordinate(value, ActualOriginY(), ActualHeight());
        else
            ParseAttribute(name, value);
    }
    ResetPath();
    MoveTo(x1, y1);
    LineTo(x2, y2);
    // A line makes exactly the 4 points that FinishSubPath asks for. It stays open, so its stroke
    // gets caps at both ends.
    FinishSubPath(false);
    AddShape();
}

void CParser::ParsePoly(const char** attributes, bool close)
{
    const char* points = nullptr;
    for (int i = 0; attributes[i]; i += 2) {
        if (std::strcmp(attributes[i], "points") == 0)
            points = attributes[i + 1];
        else
            ParseAttribute(attributes[i], attributes[i + 1]);
    }
    // Starts empty and after the attributes, so the transform is known when the points are
    // finished.
    ResetPath();
    if (points) {
        const char* s = points;
        float pair[2];
        int n = 0;
        bool first = true;
        while (*s) {
            while (*s && (IsSpace(*s) || *s == ','))
                ++s;
            if (!*s)
                break;
            const char* start = s;
            while (*s && !IsSpace(*s) && *s != ',')
                ++s;
            char token[64];
            const size_t length = std::min<size_t>(size_t(s - start), 63);
            std::memcpy(token, start, length);
            token[length] = 0;
            pair[n++] = StartsNumber(token[0]) ? float(EvaluateNumber(token)) : 0; // other tokens count as 0
            // Points are added in pairs; a single number left at the end is not used.
            if (n == 2) {
                if (first)
                    MoveTo(pair[0], pair[1]);
                else
                    LineTo(pair[0], pair[1]);
                first = false;
                n = 0;
            }
        }
        // Closes a polygon and leaves a polyline open. With fewer than two points there is no
        // segment and the element vanishes.
        FinishSubPath(close);
    }
    AddShape();
}

void CParser::ParseSVGElement(const char** attributes)
{
    for (int i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        if (std::strcmp(name, "width") == 0) {
            // A length of 0 makes percentages come out as 0, so "100%" counts as not given and
            // Finish takes the size from the view box.
            m_image->width = ParseCoordinate(value, 0, 0);
        } else if (std::strcmp(name, "height") == 0) {
            m_image->height = ParseCoordinate(value, 0, 0);
        } else if (std::strcmp(name, "viewBox") == 0) {
            // In the order of the attribute: left, top, width, height. Values missing at the end
            // keep what they had, 0 at first.
            float* targets[4] = {&m_viewMinX, &m_viewMinY, &m_viewWidth, &m_viewHeight};
            const char* s = value;
            for (float* target : targets) {
                while (*s && (IsSpace(*s) || *s == ',' || *s == '%'))
                    ++s;
                if (!*s)
                    break;
                const char* next = ParseNumber(s, *target);
                if (next == s)
                    ++next;
                s = next;
            }
        } else if (std::strcmp(name, "preserveAspectRatio") == 0) {
            if (std::strstr(value, "none")) {
                // Both axes are then scaled separately and the picture is stretched to the output.
                m_alignType = 0;
            } else {
                if (std::strstr(value, "xMin"))
                    m_alignX = 0;
                else if (std::strstr(value, "xMid"))
                    m_alignX = 1;
                else if (std::strstr(value, "xMax"))
                    m_alignX = 2;
                if (std::strstr(value, "yMin"))
                    m_alignY = 0;
                else if (std::strstr(value, "yMid"))
                    m_alignY = 1;
                else if (std::strstr(value, "yMax"))
                    m_alignY = 2;
                m_alignType = std::strstr(value, "slice") ? 2 : 1;
            }
        } else {
            ParseAttribute(name, value);
        }
    }
}

void CParser::ParseGradient(const char** attributes, uint8_t type)
{
    // Each definition is inserted at the front and searched one by one, so their number is bounded
    // as well as their bytes.
    if (m_gradients.size() >= kMaxGradients)
        throw std::bad_alloc();
    Charge(sizeof(CGradientData));
    auto gradient = std::make_unique<CGradientData>();
    gradient->type = type;
    // Starting values for what the element leaves out: from left to right across the box, or a
    // circle in its middle with half its length as radius.
    if (type == 2) {
        gradient->x1 = {0, kPercent};
        gradient->y1 = {0, kPercent};
        gradient->x2 = {100, kPercent};
        gradient->y2 = {0, kPercent};
    } else {
        gradient->cx = {50, kPercent};
        gradient->cy = {50, kPercent};
        gradient->r = {50, kPercent};
    }
    bool hasFx = false;
    bool hasFy = false;
    for (int i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        if (std::strcmp(name, "id") == 0) {
            CopyId(gradient->id, value, 63);
        } else if (std::strcmp(name, "gradientUnits") == 0) {
            // The definition starts with the shape's box; any value but that one switches to user
            // space.
            gradient->units = std::strcmp(value, "objectBoundingBox") == 0 ? 1 : 0;
        } else if (std::strcmp(name, "gradientTransform") == 0) {
            ParseTransform(gradient->xform, value);
        } else if (std::strcmp(name, "cx") == 0) {
            // Kept with its unit, since the box for percentages is not known before a shape uses
            // the gradient.
            gradient->cx = ParseCoordinateRaw(value);
        } else if (std::strcmp(name, "cy") == 0) {
            gradient->cy = ParseCoordinateRaw(value);
        } else if (std::strcmp(name, "r") == 0) {
            gradient->r = ParseCoordinateRaw(value);
        } else if (std::strcmp(name, "fx") == 0) {
            gradient->fx = ParseCoordinateRaw(value);
            hasFx = true;
        } else if (std::strcmp(name, "fy") == 0) {
            gradient->fy = ParseCoordinateRaw(value);
            hasFy = true;
        } else if (std::strcmp(name, "x1") == 0) {
            gradient->x1 = ParseCoordinateRaw(value);
        } else if (std::strcmp(name, "y1") == 0) {
            gradient->y1 = ParseCoordinateRaw(value);
        } else if (std::strcmp(name, "x2") == 0) {
            gradient->x2 = ParseCoordinateRaw(value);
        } else if (std::strcmp(name, "y2") == 0) {
            gradient->y2 = ParseCoordinateRaw(value);
        } else if (std::strcmp(name, "spreadMethod") == 0) {
            if (std::strcmp(value, "pad") == 0)
                gradient->spread = 0;
            else if (std::strcmp(value, "reflect") == 0)
                gradient->spread = 1;
            else if (std::strcmp(value, "repeat") == 0)
                gradient->spread = 2;
        } else if (std::strcmp(name, "xlink:href") == 0) {
            // Skips the '#' of the reference; an empty value has no character to skip.
            if (value[0])
                CopyId(gradient->ref, value + 1, 62);
        } else {
            ParseAttribute(name, value);
        }
    }
    // A focal point not given lies in the centre. This waits until the loop is over because cx and
    // cy may come after other attributes.
    if (!hasFx)
        gradient->fx = gradient->cx;
    if (!hasFy)
        gradient->fy = gradient->cy;
    // The front place makes this the gradient that the next stops belong to.
    m_gradients.insert(m_gradients.begin(), std::move(gradient));
}

void CParser::ParseStop(const char** attributes)
{
    // A stop uses the current entry without a push, so the values of the stop before it are reset
    // first.
    CAttributeState& attr = Top();
    attr.stopColor = 0;
    attr.stopOpacity = 1;
    attr.stopOffset = 0;
    ParseAttributes(attributes);
    // A stop before any gradient has nowhere to go and is dropped.
    if (m_gradients.empty())
        return;
    auto& stops = m_gradients.front()->stops;
    if (stops.size() >= kMaxStops)
        throw std::bad_alloc();
    Charge(sizeof(SVGGradientStop));
    // The opacity becomes the alpha byte, cut down to a whole number as for plain paints.
    const SVGGradientStop stop{attr.stopColor | uint32_t(int(attr.stopOpacity * 255)) << 24, attr.stopOffset};
    // Before the first stop with a greater offset: equal offsets keep document order.
    auto position = std::find_if(stops.begin(), stops.end(), [&](const SVGGradientStop& s) { return s.offset > stop.offset; });
    stops.insert(position, stop);
}

// Finishing ---------------------------------------------------------------------------------------

SVGImage* CParser::Finish(const char* units)
{
    // Maps the finished tree from the document's space to the output size. It changes points,
    // bounds, gradients and strokes in place, so it can run just once.
    SVGImage* image = m_image.get();
    // Without a view box the document size, or else the shapes' bounds, gives it.
    float bounds[4] = {0, 0, 0, 0};
    bool haveBounds = false;
    for (const SVGShape* shape = image->shapes; shape; shape = shape->next) {
        if (!haveBounds) {
            std::memcpy(bounds, shape->bounds, sizeof bounds);
            haveBounds = true;
        } else {
            bounds[0] = std::min(bounds[0], shape->bounds[0]);
            bounds[1] = std::min(bounds[1], shape->bounds[1]);
            bounds[2] = std::max(bounds[2], shape->bounds[2]);
            bounds[3] = std::max(bounds[3], shape->bounds[3]);
        }
    }
    // Each axis is settled by itself. With a width of 200 and no view box the view is 200 wide
    // from 0; with neither, it starts at the left edge of the shapes and spans them.
    if (m_viewWidth == 0) {
        if (image->width > 0) {
            m_viewWidth = image->width;
        } else {
            m_viewMinX = bounds[0];
            m_viewWidth = bounds[2] - bounds[0];
        }
    }
    if (m_viewHeight == 0) {
        if (image->height > 0) {
            m_viewHeight = image->height;
        } else {
            m_viewMinY = bounds[1];
            m_viewHeight = bounds[3] - bounds[1];
        }
    }
    // The other way round, a size not given comes from the view: a view box of 24 by 24 alone
    // makes an image of 24 by 24 at scale 1.
    if (image->width == 0)
        image->width = m_viewWidth;
    if (image->height == 0)
        image->height = m_viewHeight;

    // The shift is applied before the scale, so it is measured in view units.
    float tx = -m_viewMinX;
    float ty = -m_viewMinY;
    // A view without extent gives scale 0 instead of a division by zero.
    float sx = m_viewWidth > 0 ? image->width / m_viewWidth : 0;
    float sy = m_viewHeight > 0 ? image->height / m_viewHeight : 0;
    // One over the pixels in an output unit: 1 for "px", 1/96 for "in" at 96 dots per inch.
    const float us = 1.0f / ConvertToPixels(ParseCoordinateRaw((std::string("1") + (units ? units : "px")).c_str()), 0, 1);
    if (m_alignType == 1 || m_alignType == 2) {
        // The smaller scale shows the whole view, the larger covers the whole output. For 200 by
        // 100 from a view of 50 by 50 the scales are 4 and 2, and fitting takes 2.
        sx = sy = m_alignType == 1 ? std::min(sx, sy) : std::max(sx, sy);
        if (sx != 0) {
            // The space left over, in view units because it joins the shift. In that example it is
            // (200 - 100) / 2 = 50; centred, 25 is added, which puts the picture 50 pixels in,
            // with 50 on the other side.
            const float freeX = (image->width - sx * m_viewWidth) / sx;
            const float freeY = (image->height - sy * m_viewHeight) / sy;
            tx += m_alignX == 2 ? freeX : m_alignX == 1 ? freeX * 0.5f : 0;
            ty += m_alignY == 2 ? freeY : m_alignY == 1 ? freeY * 0.5f : 0;
        }
    }
    const float sx2 = sx * us;
    const float sy2 = sy * us;
    // Stroke widths and dashes have one scale, so uneven axes are averaged as in AddShape.
    const float averageScale = (sx + sy) / 2.0f;
    // The shift followed by the scale as one matrix, for the gradients.
    const float toImage[6] = {sx, 0, 0, sy, tx * sx, ty * sy};
    for (SVGShape* shape = image->shapes; shape; shape = shape->next) {
        shape->bounds[0] = (shape->bounds[0] + tx) * sx2;
        shape->bounds[1] = (shape->bounds[1] + ty) * sy2;
        shape->bounds[2] = (shape->bounds[2] + tx) * sx2;
        shape->bounds[3] = (shape->bounds[3] + ty) * sy2;
        for (SVGPath* path = shape->paths; path; path = path->next) {
            path->bounds[0] = (path->bounds[0] + tx) * sx2;
            path->bounds[1] = (path->bounds[1] + ty) * sy2;
            path->bounds[2] = (path->bounds[2] + tx) * sx2;
            path->bounds[3] = (path->bounds[3] + ty) * sy2;
            for (int i = 0; i < path->pointCount; ++i) {
                path->points[size_t(i) * 2] = (path->points[size_t(i) * 2] + tx) * sx2;
                path->points[size_t(i) * 2 + 1] = (path->points[size_t(i) * 2 + 1] + ty) * sy2;
            }
        }
        for (SVGPaint* paint : {&shape->fill, &shape->stroke}) {
            if (!paint->gradient)
                continue;
            // From then on the transform maps image pixels to gradient space.
            float forward[6];
            // Extends the map from gradient space to the document up to the image, then inverts
            // it. A gradient squeezed flat has no inverse and gets the identity.
            std::memcpy(forward, paint->gradient->xform, sizeof forward);
            Then(forward, toImage);
            Inverse(paint->gradient->xform, forward);
        }
        shape->strokeWidth *= averageScale;
        shape->strokeDashOffset *= averageScale;
        for (int i = 0; i < shape->strokeDashCount; ++i)
            shape->strokeDashArray[i] *= averageScale;
    }
    image->width *= us;
    image->height *= us;
    // Cuts the charge back to the counted bytes, since steps may have been taken ahead of need.
    image->charge.HoldAtMost(m_madeBytes);
    return m_image.release();
}

} // namespace

namespace {

SVGImage* ParseNamed(char* text, const char* units, float dpi, uint32_t currentColor, const char* name)
{
    if (!text)
        return nullptr;
    try {
        // Allocated on the heap because the parser carries all 128 state entries in itself.
        auto parser = std::make_unique<CParser>(dpi, currentColor, name);
        if (!parser->Parse(text))
            return nullptr;
        return parser->Finish(units);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

SVGImage* ParseSVG(char* text, const char* units, float dpi, uint32_t currentColor)
{
    return ParseNamed(text, units, dpi, currentColor, "an SVG document");
}

SVGImage* ParseSVGFile(const char* path, const char* units, float dpi)
{
    if (!path)
        return nullptr;
    // The deleter closes the file on all the returns below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(CoreUtilities::OpenRegularFile(path), std::fclose);
    if (!file)
        return nullptr;
    // The size is found by seeking to the end, and checked against the limit before any memory is
    // taken for the text.
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return nullptr;
    const long size = std::ftell(file.get());
    if (size < 0 || size > kMaxSVGFileBytes || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return nullptr;
    const std::string name = "the SVG file \"" + CoreUtilities::ShortenQuoted(path) + "\"";
    // Apart from the image's own charge, because the text goes when this function returns while
    // the image lives on.
    Core::CMemoryCharge text; // the text, while it is parsed
    text.Open(Core::GetThreadMemoryShare(), name.c_str());
    if (!text.Take(uint64_t(size) + 1))
        return nullptr;
    // Does not throw, since this allocation lies outside the try block of ParseNamed.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(size) + 1]);
    if (!buffer)
        return nullptr;
    // A file that yields fewer bytes than measured is refused and not parsed in part.
    if (std::fread(buffer.get(), 1, size_t(size), file.get()) != size_t(size))
        return nullptr;
    // The parser stops at this zero, or at an earlier one inside the file. The current colour
    // starts as 0, black.
    buffer[size_t(size)] = 0;
    return ParseNamed(buffer.get(), units, dpi, 0, name.c_str());
}

// Frees a tree from either parse function, null included. Shapes are walked in a loop, each giving
// up its sub-paths and both gradients first; the memory charge goes with the image.
void DeleteSVG(SVGImage* image)
{
    if (!image)
        return;
    SVGShape* shape = image->shapes;
    while (shape) {
        SVGShape* next = shape->next;
        FreePaths(shape->paths);
        FreePaint(shape->fill);
        FreePaint(shape->stroke);
        delete shape;
        shape = next;
    }
    delete image;
}

} // namespace Orlo::Graphics
