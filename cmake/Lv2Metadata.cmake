# Runs after JUCE's LV2 helper has written the bundle's Turtle (cmake -P, with BUNDLE, URI,
# LICENSE and EMAIL set). JUCE describes every plug-in alike; what it cannot know is ours, in
# a file of its own (ferrox.ttl, named by the manifest): the equaliser class, the project and
# its licence, and each parameter's unit, by the rule the renderer's --help uses (IDs ending
# in GainID and volumeID are dB, CutoffID Hz).
#
# JUCE's own files are edited in four places only, each a whole statement or line of known form:
# the preset JUCE writes for the one unnamed program (hosts list it as an empty entry), the
# maintainer's address, which JUCE writes as given and LV2 wants as a mailto: URI, and two lines
# of the UI's description that name a thing as what it is not (below).

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX MATCHALL "\nplug:[A-Za-z0-9_]+\n\ta lv2:Parameter" declared "${dsp}")

set(parameters "")
foreach(entry IN LISTS declared)
    string(REGEX REPLACE "\nplug:([A-Za-z0-9_]+)\n.*" "\\1" id "${entry}")
    if(id MATCHES "GainID$" OR id STREQUAL "volumeID")
        string(APPEND parameters "\nplug:${id}\n\tunits:unit units:db .\n")
    elseif(id MATCHES "CutoffID$")
        # No logarithmic scale: LV2 declares it for ports only, and none of Ardour 7.3, jalv.gtk3
        # or JUCE's hosting reads it on a parameter (Ardour's descriptors say linear with it).
        string(APPEND parameters "\nplug:${id}\n\tunits:unit units:hz .\n")
    endif()
endforeach()

file(WRITE "${BUNDLE}/ferrox.ttl"
"@prefix doap:   <http://usefulinc.com/ns/doap#> .
@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .
@prefix plug:   <${URI}:> .
@prefix units:  <http://lv2plug.in/ns/extensions/units#> .

<${URI}>
\ta lv2:ParaEQPlugin , doap:Project ;
\tdoap:license <${LICENSE}> .
${parameters}")

# The address as a URI, in JUCE's maintainer record.
string(REPLACE "foaf:mbox <${EMAIL}>" "foaf:mbox <mailto:${EMAIL}>" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file(READ "${BUNDLE}/manifest.ttl" manifest)
string(FIND "${manifest}" "<${URI}:preset1>" preset)
if(preset GREATER_EQUAL 0)
    string(SUBSTRING "${manifest}" ${preset} -1 tail)
    string(FIND "${tail}" "] .\n" length)
    math(EXPR after "${preset} + ${length} + 4")
    string(SUBSTRING "${manifest}" 0 ${preset} head)
    string(SUBSTRING "${manifest}" ${after} -1 rest)
    set(manifest "${head}${rest}")
endif()
if(NOT manifest MATCHES "ferrox\\.ttl")
    string(APPEND manifest "\n<${URI}>\n\trdfs:seeAlso <ferrox.ttl> .\n")
endif()
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
# An earlier build's licence file; ferrox.ttl holds the licence now.
file(REMOVE "${BUNDLE}/license.ttl")

# The UI's description: ui:noUserResize is a feature, not extension data, and says the opposite
# of our resizable window (hosts read it, and ui:resize, among the optional features, where JUCE
# names ui:resize); opts:interface is extension data, not a feature a host could pass. The
# library answers both through extension_data() as before.
file(READ "${BUNDLE}/ui.ttl" ui)
string(REPLACE "\t\tui:noUserResize ,\n" "" ui "${ui}")
string(REPLACE "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")
