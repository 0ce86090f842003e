# Warning flags for the project's own targets (JUCE is built without them).
# Outside text must never become a printf format: every printf-style function
# carries the format attribute, and format-security is an error.
function(kz_target_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wformat=2 -Werror=format-security -Werror=format
        $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
endfunction()
