interface IShape { double area() const; }
class Square : IShape { double side; Square(double s) { side = s; } double area() const { return side * side; } }
class Cube : Square { Cube(double s) { super(s); } double area() const override { return 6 * Square::area(); } }
double total() { array<IShape@> shapes = { Square(2), Cube(1.5) }; double t = 0; for (uint i = 0; i < shapes.length(); i++) t += shapes[i].area(); return t; }
int count = 3;
string describe() { return "shapes " + count + " " + total(); }
