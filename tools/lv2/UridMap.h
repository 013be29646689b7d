#pragma once

#include <lv2/urid/urid.h>

#include <algorithm>
#include <string>
#include <vector>

/** The URID map a small LV2 host of ours hands its plug-ins (the peer benchmark's, the LV2
    tests'): URIs numbered in order of first use, and back. Not thread-safe: one host thread. */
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

    /** The URID of a URI, mapped now if it is new. */
    LV2_URID operator() (const char* uri) { return map.map (map.handle, uri); }

    /** The URI a URID stands for. */
    const std::string& uri (LV2_URID urid) const { return uris[urid - 1]; }
};
