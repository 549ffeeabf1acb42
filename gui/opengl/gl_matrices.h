#pragma once

// The few GLU-like matrix helpers the views need, on OpenGL's column-major 4 x 4 arrays, and the
// composition of three rotation angles with its inverse. Pure arithmetic except MultPerspective.
namespace Orlo::GUI::OpenGL {

// Multiplies the current matrix by a perspective projection (field of view in degrees along y),
// as gluPerspective does; nothing for a zero depth range, field or aspect.
void MultPerspective(double fieldOfView, double aspect, double zNear, double zFar);

// Object coordinates to window coordinates through the model-view and projection matrices and
// the viewport (gluProject); false when the point projects to infinity.
bool ProjectPoint(const double object[3], const double modelView[16], const double projection[16],
                  const int viewport[4], double window[3]);
// Window coordinates back to object coordinates (gluUnProject); false when the matrices are
// singular.
bool UnProjectPoint(const double window[3], const double modelView[16], const double projection[16],
                    const int viewport[4], double object[3]);

// The row-major array M = Rz(z) . Ry(y) . Rx(x) (angles in radians), as handed to glMultMatrixf.
void ComposeRotation(float x, float y, float z, float matrix[16]);
// The angles of such an array. At a y rotation of +-90 degrees z is 0 and x takes the whole
// turn about the remaining axis, so that ComposeRotation gives the array back.
void DecomposeRotation(const float matrix[16], float& x, float& y, float& z);

} // namespace Orlo::GUI::OpenGL
