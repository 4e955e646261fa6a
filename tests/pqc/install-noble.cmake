# Installs the pinned npm packages of the tests once, when they are missing (a fresh clone).
if(NOT EXISTS "${TESTS_DIR}/node_modules/@noble/post-quantum/package.json")
    execute_process(COMMAND npm ci --prefix "${TESTS_DIR}" --no-audit --no-fund
                    RESULT_VARIABLE result TIMEOUT 300)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "npm ci in ${TESTS_DIR} failed: ${result}")
    endif()
endif()
