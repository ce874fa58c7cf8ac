# Runs datview with too many arguments: exit code 2, the usage on stderr,
# nothing on stdout. Run with no usable display platform, so any attempt to
# make a window ends the program otherwise.
execute_process(COMMAND ${DATVIEW} a.dat b.IND c RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "datview: слишком много аргументов\nИспользование: datview \\[ФАЙЛ_DAT \\[ФАЙЛ_IND\\]\\]" OR NOT out STREQUAL "")
  message(FATAL_ERROR "exit ${rc}, stdout '${out}', stderr '${err}'")
endif()
