# Run after JUCE's LV2 helper has written the bundle's Turtle (cmake -P, with BUNDLE, URI and
# LICENSE set): JUCE's files name no licence, so a file of ours does, and the manifest points
# to it.
file(WRITE "${BUNDLE}/license.ttl"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n\n<${URI}>\n\tdoap:license <${LICENSE}> .\n")

file(READ "${BUNDLE}/manifest.ttl" manifest)
if(NOT manifest MATCHES "license\\.ttl")
    file(APPEND "${BUNDLE}/manifest.ttl" "\n<${URI}>\n\trdfs:seeAlso <license.ttl> .\n")
endif()
