class B { g() override {} }
