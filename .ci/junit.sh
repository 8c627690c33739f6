# Sourced by the CI steps that are not CTest suites (.ci/valgrind,
# fuzz/run.sh): each run they make is recorded as one test case, and the
# cases are written as a JUnit file of the form ctest --output-junit writes,
# which .ci/test-summary reads.
#
#   junit_case NAME STATUS   STATUS 0: the case passed; anything else: it failed
#   junit_write FILE

junit_cases=()

junit_case() {
    junit_cases+=("$1:$2")
}

junit_write() {
    local file=$1 case name status failures=0
    mkdir -p "$(dirname "$file")"
    {
        for case in "${junit_cases[@]}"; do
            [ "${case##*:}" -eq 0 ] || failures=$((failures + 1))
        done
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<testsuite tests=\"${#junit_cases[@]}\" failures=\"$failures\">"
        for case in "${junit_cases[@]}"; do
            name=${case%:*}
            status=${case##*:}
            if [ "$status" -eq 0 ]; then
                echo "<testcase name=\"$name\" status=\"run\">"
            else
                echo "<testcase name=\"$name\" status=\"fail\">"
                echo "<failure message=\"exit status $status\"/>"
            fi
            echo "</testcase>"
        done
        echo "</testsuite>"
    } > "$file"
}
