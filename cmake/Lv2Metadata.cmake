# Runs after JUCE's LV2 helper has written the bundle's Turtle (cmake -P, with BUNDLE, URI,
# LICENSE and EMAIL set). JUCE describes every plug-in alike; what it cannot know is ours, in
# a file of its own (ferrox.ttl, named by the manifest): the equaliser class, the project and
# its licence, and each parameter's unit, by the rule the renderer's --help uses (IDs ending
# in GainID and volumeID are dB, CutoffID Hz, heard on a logarithmic scale).
#
# JUCE's own files are edited in two places only, both a whole statement of known form: the
# preset JUCE writes for the one unnamed program (hosts list it as an empty entry), and the
# maintainer's address, which JUCE writes as given and LV2 wants as a mailto: URI.

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REGEX MATCHALL "\nplug:[A-Za-z0-9_]+\n\ta lv2:Parameter" declared "${dsp}")

set(parameters "")
foreach(entry IN LISTS declared)
    string(REGEX REPLACE "\nplug:([A-Za-z0-9_]+)\n.*" "\\1" id "${entry}")
    if(id MATCHES "GainID$" OR id STREQUAL "volumeID")
        string(APPEND parameters "\nplug:${id}\n\tunits:unit units:db .\n")
    elseif(id MATCHES "CutoffID$")
        # lv2:portProperty is declared for ports, but it is where hosts (Ardour, Carla) look
        # for a parameter's scale too; sord_validate reports it, as it reports JUCE's toggles.
        string(APPEND parameters "\nplug:${id}\n\tunits:unit units:hz ;\n\tlv2:portProperty pprops:logarithmic .\n")
    endif()
endforeach()

file(WRITE "${BUNDLE}/ferrox.ttl"
"@prefix doap:   <http://usefulinc.com/ns/doap#> .
@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .
@prefix plug:   <${URI}:> .
@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .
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
