// Anchor for the executables' flavour of the shared precompiled headers.
int main() { return 0; }
