int spin() { int i = 0; while (true) { i++; } return i; }
void nothing() { for (;;) {} }
