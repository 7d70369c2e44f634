// ini_kiv: the start-up screen program's stand-in. The machine shows a start-up screen until the
// application's first screen replaces it; there is no screen here, so it ends at once.
int main() { return 0; }
