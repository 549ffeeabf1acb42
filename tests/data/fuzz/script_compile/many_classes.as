interface I { int get(); }
//repeat 2100
class C$ : I { int x = $; int get() { return x; } }
//end
int first() { C0 c; return c.get(); }
