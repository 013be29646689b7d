#pragma once

#include <PluginProcessor.h>

/** Every parameter three quarters of its travel away from its default, every switch on: a
    setting in which no value is the default, for the state tests and the state fuzzer's seeds. */
inline void moveEveryParameter (TessaryFerroxAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->isBoolean() ? 1.0f : parameter->getDefaultValue() < 0.5f ? 0.75f
                                                                                                              : 0.25f);
}
