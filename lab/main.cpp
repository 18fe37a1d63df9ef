// PLACEHOLDER (network work): pelmo-lab entry point.
int main() { return 0; }
