#include <cstdio>

int main()
{
    std::puts("Veltrano");
    return 0;
}
