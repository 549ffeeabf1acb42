dictionary d = { {"one", 1}, {"two", 2.5}, {"three", "3"} };
int keys() { return d.getKeys().length(); }
double values() { double v = 0; d.get("two", v); int64 i = 0; d.get("one", i); return v + i; }
string anyValue() { any a; a.store(5); int64 x; a.retrieve(x); return "" + x; }
array<array<int>> grid = { {1, 2}, {3, 4} };
int corner() { grid.insertLast({5}); grid[0].sortDesc(); return grid[0][0] * 10 + grid.length(); }
