int g = 2;
bool execs() { return exec("g = g * 21;"); }
int evals() { any@ a = eval("g + 1"); int64 v = 0; if (a !is null) a.retrieve(v); return int(v); }
int compiled() { bytecode@ b = compile("g += 1;"); if (b is null) return -1; exec(b); exec(b); return g; }
