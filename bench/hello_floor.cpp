// The floor of a C++ program: hello world, linked as typewarp is.
#include <iostream>

int main() { std::cout << "hello, world\n"; }
