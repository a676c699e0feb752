# Writes a text file as Windows users read it: CR LF line ends, and a UTF-8
# byte-order mark when it holds anything beyond ASCII, so that Notepad on
# any Windows and cmd's type take it as UTF-8.
#   cmake -DINPUT=FILE -DOUTPUT=FILE -P windows_text.cmake
file(READ ${INPUT} bytes HEX)
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
set(mark "")
if(bytes MATCHES "^([0-7][0-9a-f])*[89a-f][0-9a-f]")
  string(ASCII 239 187 191 mark)
endif()
file(WRITE ${OUTPUT} "${mark}${text}")
