# Fills the folder `site` with the page: its own files (`sources`), the terminal
# component's script and style from the npm package in `xterm`, the WebAssembly
# `modules`, and the notices: the programs' (`notices`), then the component's with its
# licence. The programs' `components`, with the terminal's, go to `web_components`, for
# the bill of materials.
file(REMOVE_RECURSE ${site})
file(COPY ${sources} ${xterm}/lib/xterm.js ${xterm}/css/xterm.css ${modules}
    DESTINATION ${site})

file(READ ${xterm}/package.json package)
string(JSON version GET "${package}" version)
string(JSON licence GET "${package}" license)
string(JSON home GET "${package}" repository)
file(READ ${notices} text)
file(READ ${xterm}/LICENSE licence_text)
string(APPEND text "
The page's terminal is xterm.js, npm package @xterm/xterm ${version}: xterm.js and
xterm.css come from it.
  Components: xterm.js
  Licence: ${licence}
  Source:  ${home}

${licence_text}")
file(WRITE ${site}/THIRD-PARTY-NOTICES.txt "${text}")

file(READ ${components} linked)
string(JSON count LENGTH "${linked}")
string(JSON linked SET "${linked}" ${count} "{\"name\": \"xterm.js\", \"version\": \"${version}\",
    \"debian\": \"\", \"npm\": \"@xterm/xterm@${version}\", \"home\": \"${home}\",
    \"spdx\": \"${licence}\", \"licences\": []}")
file(WRITE ${web_components} "${linked}\n")
