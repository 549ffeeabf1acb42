class A { A() final {} ~A() override {} }
int f() { A a; return 1; }
