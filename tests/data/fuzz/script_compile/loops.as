int64 sum() { int64 s = 0; for (int i = 0; i < 1000; i++) { if (i % 3 == 0) continue; s += i * i; } return s; }
uint bits() { uint x = 0xF0F0; int n = 0; while (x != 0) { x &= x - 1; n++; } return n; }
int switches() { int r = 0; for (int i = 0; i < 10; i++) switch (i) { case 1: r += 1; break; case 5: r *= 3; break; default: r -= 1; } return r; }
double maths() { return sqrt(2.0) + sin(1.0) * pow(2.0, 0.5) + abs(-3.5) + floor(2.7); }
