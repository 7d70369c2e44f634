// The program that carries the test programs' shared precompiled headers; it tests nothing.
int main() { return 0; }
