funcdef int Op(int, int);
int add(int a, int b) { return a + b; }
int apply() { Op@ op = add; Op@ lambda = function(a, b) { return a * b; }; return op(2, 3) + lambda(4, 5); }
enum Colour { Red, Green = 5, Blue }
int colours() { Colour c = Blue; return int(c) + Red; }
namespace inner { int value() { return 7; } }
int scoped() { return inner::value(); }
