// A tiny library for the run-time loading tests.
extern "C" {

int KivTestValue = 41;

int KivTestAdd(int a, int b) { return a + b; }
}
