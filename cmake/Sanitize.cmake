# TAMBERLO_SANITIZE=address (AddressSanitizer with UndefinedBehaviorSanitizer) or thread
# (ThreadSanitizer): every target, the JUCE modules included, is built with it.
set(TAMBERLO_SANITIZE "" CACHE STRING "Build everything with a sanitizer: address or thread")

if(TAMBERLO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(TAMBERLO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TAMBERLO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TAMBERLO_SANITIZE must be address or thread, not ${TAMBERLO_SANITIZE}")
endif()
