#pragma once

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <string>
#include <vector>

/** The URID map a small LV2 host of ours hands its plug-ins (the peer benchmark's, the LV2
    tests', the real-time host's): URIs numbered in order of first use, and back. Not
    thread-safe: one host thread, and never while a plug-in runs. */
struct UridMap
{
    std::vector<std::string> uris;
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) {
                          auto& uris = static_cast<UridMap*> (handle)->uris;
                          const auto found = std::find (uris.begin(), uris.end(), uri);
                          if (found != uris.end())
                              return (LV2_URID) (found - uris.begin() + 1);
                          uris.emplace_back (uri);
                          return (LV2_URID) uris.size();
                      } };
    LV2_URID_Unmap unmap { this, [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) {
                              const auto& uris = static_cast<UridMap*> (handle)->uris;
                              return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
                          } };

    /** The host's features that carry them, ended by a null, for instantiate(). */
    LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap };
    const LV2_Feature* features[3] { &mapFeature, &unmapFeature, nullptr };

    /** The URID of a URI, mapped now if it is new. */
    LV2_URID operator() (const char* uri) { return map.map (map.handle, uri); }

    /** The URI a URID stands for. */
    const std::string& uri (LV2_URID urid) const { return uris[urid - 1]; }

    UridMap() = default;
    // The features point into the map itself.
    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;
};
