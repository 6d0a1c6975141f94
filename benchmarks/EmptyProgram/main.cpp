// The cheapest C++ program there is: the baseline that start-up figures are compared with,
// since no MCP program can answer before the system has started and ended a process.
int main() { return 0; }
