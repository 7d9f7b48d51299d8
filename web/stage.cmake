# Fills the folder `site` with the page: its own files (`sources`), the terminal
# component's script and style from the npm package in `xterm`, the WebAssembly
# `modules`, and the notices: the programs' (`notices`), then the component's with its
# licence.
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
  Licence: ${licence}
  Source:  ${home}

${licence_text}")
file(WRITE ${site}/THIRD-PARTY-NOTICES.txt "${text}")
