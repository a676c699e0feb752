#include "extractor/run.h"

// The program takes no arguments; any that are given are ignored.
int main()
{
    return zema::run_extraction();
}
