# Fills the folder `site` with the page: its own files (`sources`), the terminal
# component's script and style from the npm package `xterm` (a tarball) and the script of
# its add-on from `fit`, both unpacked into `unpacked`, the WebAssembly `modules`, and the
# notices: the programs' (`notices`), then each package's with its licence. The programs'
# `components`, with the page's, go to `web_components`, for the bill of materials.
file(REMOVE_RECURSE ${site} ${unpacked})
file(READ ${notices} text)
file(READ ${components} linked)
foreach(part "xterm;xterm.js;The page's terminal is xterm.js;xterm.js and xterm.css come"
        "fit;xterm.js-addon-fit;Its columns and rows follow its box by xterm.js's fit add-on;addon-fit.js comes")
    list(POP_FRONT part package component what files)
    file(ARCHIVE_EXTRACT INPUT ${${package}} DESTINATION ${unpacked}/${package})
    set(${package} ${unpacked}/${package}/package)
    file(READ ${${package}}/package.json json)
    foreach(key name version license repository)
        string(JSON ${key} GET "${json}" ${key})
    endforeach()
    file(READ ${${package}}/LICENSE licence_text)
    string(APPEND text "
${what}, npm package ${name} ${version}:
${files} from it.
  Components: ${component}
  Licence: ${license}
  Source:  ${repository}

${licence_text}")
    string(JSON count LENGTH "${linked}")
    string(JSON linked SET "${linked}" ${count} "{\"name\": \"${component}\",
        \"version\": \"${version}\", \"debian\": \"\", \"npm\": \"${name}@${version}\",
        \"home\": \"${repository}\", \"spdx\": \"${license}\", \"licences\": []}")
endforeach()
file(COPY ${sources} ${xterm}/lib/xterm.js ${xterm}/css/xterm.css ${fit}/lib/addon-fit.js
    ${modules} DESTINATION ${site})
file(WRITE ${site}/THIRD-PARTY-NOTICES.txt "${text}")
file(WRITE ${web_components} "${linked}\n")
