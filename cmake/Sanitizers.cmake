# -DGIFKIT_SANITIZE=address,undefined (or thread) instruments every target of
# this project (directory options: they do not reach a parent project).
if(GIFKIT_SANITIZE)
  add_compile_options(-fsanitize=${GIFKIT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${GIFKIT_SANITIZE})
endif()
