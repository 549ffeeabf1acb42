/*
 * Does the views' matrix arithmetic on 16-element arrays: a perspective projection, the way from
 * object to window coordinates and back, and the conversion between three angles and a rotation
 * array. Multiply, Transform and Invert serve the point functions; the way back inverts the
 * product of both matrices in one go. MultPerspective changes OpenGL's current matrix and so needs
 * a current context. Functions that can fail return false and leave their output array as it was.
 */
#include "gui/opengl/gl_matrices.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>
#include <utility>

namespace Orlo::GUI::OpenGL {

namespace {

// r = a . b, column-major.
void Multiply(const double a[16], const double b[16], double r[16])
{
    // r must not be a or b: they are still read after the first elements of r are written.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            r[column * 4 + row] = sum;
        }
}

void Transform(const double m[16], const double in[4], double out[4])
{
    for (int row = 0; row < 4; ++row)
        out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row] * in[3];
}

// Gauss-Jordan elimination with partial pivoting; false for a singular matrix.
bool Invert(const double m[16], double inverse[16])
{
    double a[4][8];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            a[row][column] = m[column * 4 + row];
            a[row][column + 4] = row == column ? 1.0 : 0.0;
        }
    for (int column = 0; column < 4; ++column) {
        // The largest remaining entry becomes the pivot, which limits rounding errors and finds a
        // non-zero one where the diagonal holds 0. Only exact zeros count as singular.
        int pivot = column;
        for (int row = column + 1; row < 4; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        if (a[pivot][column] == 0.0)
            return false;
        std::swap(a[pivot], a[column]);
        const double scale = 1.0 / a[column][column];
        for (double& value : a[column])
            value *= scale;
        for (int row = 0; row < 4; ++row) {
            if (row == column)
                continue;
            // Saved first, because the loop below changes a[row][column] itself.
            const double factor = a[row][column];
            for (int k = 0; k < 8; ++k)
                a[row][k] -= factor * a[column][k];
        }
    }
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            inverse[column * 4 + row] = a[row][column + 4];
    return true;
}

} // namespace

void MultPerspective(double fieldOfView, double aspect, double zNear, double zFar)
{
    const double radians = fieldOfView / 2 * std::numbers::pi / 180;
    const double depth = zFar - zNear;
    const double sine = std::sin(radians);
    if (depth == 0 || sine == 0 || aspect == 0)
        return;
    const double cotangent = std::cos(radians) / sine;
    double m[16] = {};
    m[0] = cotangent / aspect;
    m[5] = cotangent;
    // Together with m[14] this maps z = -zNear to -1 and z = -zFar to 1 after the division by w,
    // which m[11] sets to -z.
    m[10] = -(zFar + zNear) / depth;
    m[11] = -1;
    m[14] = -2 * zNear * zFar / depth;
    glMultMatrixd(m);
}

bool ProjectPoint(const double object[3], const double modelView[16], const double projection[16],
                  const int viewport[4], double window[3])
{
    const double in[4] = {object[0], object[1], object[2], 1.0};
    double eye[4], clip[4];
    Transform(modelView, in, eye);
    Transform(projection, eye, clip);
    if (clip[3] == 0.0)
        return false;
    for (int i = 0; i < 3; ++i)
        clip[i] /= clip[3];
    // From -1..1 to the viewport: 0 in one 800 wide, starting at 0, lands on 400. y counts from
    // the bottom edge, and depth ends up in 0..1.
    window[0] = viewport[0] + (1 + clip[0]) * viewport[2] / 2;
    window[1] = viewport[1] + (1 + clip[1]) * viewport[3] / 2;
    window[2] = (1 + clip[2]) / 2;
    return true;
}

bool UnProjectPoint(const double window[3], const double modelView[16], const double projection[16],
                    const int viewport[4], double object[3])
{
    double combined[16], inverse[16];
    Multiply(projection, modelView, combined);
    if (!Invert(combined, inverse) || viewport[2] == 0 || viewport[3] == 0)
        return false;
    const double in[4] = {(window[0] - viewport[0]) / viewport[2] * 2 - 1,
                          (window[1] - viewport[1]) / viewport[3] * 2 - 1, window[2] * 2 - 1, 1.0};
    double out[4];
    Transform(inverse, in, out);
    if (out[3] == 0.0)
        return false;
    for (int i = 0; i < 3; ++i)
        object[i] = out[i] / out[3];
    return true;
}

void ComposeRotation(float x, float y, float z, float m[16])
{
    const float ca = std::cos(x), sa = std::sin(x);
    const float cb = std::cos(y), sb = std::sin(y);
    const float cc = std::cos(z), sc = std::sin(z);
    // OpenGL reads the array by columns and so applies the transpose, which for a rotation is its
    // inverse. Code that reads a matrix back must keep to the same layout.
    const float rows[16] = {cc * cb,
                            -sc * ca + cc * sb * sa,
                            sc * sa + cc * sb * ca,
                            0,
                            sc * cb,
                            cc * ca + sc * sb * sa,
                            -cc * sa + sc * sb * ca,
                            0,
                            -sb,
                            cb * sa,
                            cb * ca,
                            0,
                            0,
                            0,
                            0,
                            1};
    for (int i = 0; i < 16; ++i)
        m[i] = rows[i];
}

void DecomposeRotation(const float m[16], float& x, float& y, float& z)
{
    // m[8] is -sin(y). A value that rounding has taken to 1 or beyond goes to the branch below,
    // since std::asin gives NaN past 1.
    if (m[8] < 1.0f && m[8] > -1.0f) {
        y = -std::asin(m[8]);
        // atan2 ignores a positive common factor, so only the sign of cos(y) has to be taken out.
        const float s = std::cos(y) >= 0 ? 1.0f : -1.0f;
        x = std::atan2(s * m[9], s * m[10]);
        z = std::atan2(s * m[4], s * m[0]);
        return;
    }
    // Gimbal lock: only x - z (y = +90) or x + z (y = -90) is known; z takes 0.
    y = m[8] < 0 ? float(std::numbers::pi / 2) : -float(std::numbers::pi / 2);
    // At y = +90, m[5] is cos(x - z) and m[6] is -sin(x - z): x = 50 and z = 20 degrees come back
    // as x = 30 and z = 0.
    x = std::atan2(-m[6], m[5]);
    z = 0;
}

} // namespace Orlo::GUI::OpenGL
