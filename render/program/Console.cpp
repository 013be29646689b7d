/*
 * Sends informational messages through info, and prints errors on standard error with exit status
 * 1.
 */
#include "Console.h"

#include <iostream>

namespace ferrox_render::cli
{
std::ostream* info = &std::cout;

int fail (const juce::String& message)
{
    std::cerr << "ferrox-render: " << message << "\n";
    return 1;
}
} // namespace ferrox_render::cli
