int f() { do { } while (true); return 0; }
int g = f();
