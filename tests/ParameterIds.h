#pragma once

#include <Parameters.h>

#include <vector>

/** Our parameter IDs in the processor's order: the order hosts number them in, which the VST3
    wrapper keeps and the LADSPA library's control ports follow. */
inline const std::vector<juce::String>& parameterIdsInOrder()
{
    static const auto ids = [] {
        const TessaryParameters::Params params;
        std::vector<juce::String> list;
        for (const auto& p : params.sliderParams)
            list.push_back (p.paramID);
        for (const auto& p : params.buttonParams)
            list.push_back (p.paramID);
        return list;
    }();
    return ids;
}
