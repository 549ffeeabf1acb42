int divide() { int a = 10; int b = 0; return a / b; }
int caught() { int r = 0; try { throw("boom"); } catch { r = getExceptionInfo().length(); } return r; }
int nullHandle() { array<int>@ a; return a.length(); }
int outOfRange() { array<int> a = {1, 2}; return a[5]; }
int deep(int n) { return n == 0 ? 0 : 1 + deep(n - 1); }
int recursion() { return deep(1000000); }
