// The program a module's link check makes of the module's whole archive: it does nothing, and it
// links only when the module calls nothing but itself and the modules it names.
int main() { return 0; }
