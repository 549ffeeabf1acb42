int frames = 0;
int count(int n) { int r = count(n + 1); frames++; return r + 1; }
int countedOverflow() { frames = 0; int r = -1; try { r = count(0); } catch {} return r * 100000 + frames; }
class Box { int v = 7; }
Box@ boxes(int n) { Box@ b = boxes(n + 1); if (b is null) frames++; return b; }
int handleAfterOverflow() { frames = 0; try { boxes(0); } catch {} return frames; }
funcdef int STEP(int);
STEP@ gStep;
int viaPointer(int n) { int r = gStep(n + 1); frames++; return r; }
int pointerOverflow() { frames = 0; @gStep = @viaPointer; try { viaPointer(0); } catch {} return frames; }
class Chain { Chain@ inner; Chain() { @inner = Chain(); frames++; } }
int constructorOverflow() { frames = 0; try { Chain c; } catch {} return frames; }
int caughtDeep(int n) { if (n == 20) { try { count(0); } catch {} return frames; } int r = caughtDeep(n + 1); frames++; return r + 1; }
int caughtHalfway() { frames = 0; return caughtDeep(0) * 100000 + frames; }
int uncaught() { return count(0); }
