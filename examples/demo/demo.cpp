#include <Kandorix.h>
int main() { return 0; }
