int frames = 0;
interface IStep { int step(); }
class Step : IStep { IStep@ next; int step() { int r = next.step(); frames++; return r + 1; } }
int nullInterfaceDeep() { frames = 0; Step a; Step b; Step c; @a.next = b; @b.next = c; try { return a.step(); } catch {} return frames; }
Step@ chain(int n) { Step s; if (n > 0) @s.next = chain(n - 1); return s; }
int nullInterfaceDeeper() { frames = 0; Step@ s = chain(50); int r = -1; try { r = s.step(); } catch {} return r * 1000 + frames; }
int uncaughtNullInterface() { Step@ s = chain(5); return s.step(); }
