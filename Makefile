# Thin wrappers over the CMake presets. Each target first installs what its
# step needs (.ci/setup over the list in .ci/packages): as root without
# asking, otherwise it prints the command to run and stops.
.PHONY: all build run test sanitize release format deb clean

# .ci/setup STEP, run while make expands the recipe, before any of its
# commands: when setup could not install what is missing (it said what and
# how), make stops with this line and status 2, and runs nothing of the
# recipe.
setup = $(if $(filter 0,$(shell bash .ci/setup $(1) >&2; echo $$?)),,$(error nautil setup: \
	install the packages above, then run make $@ again))

# Runs a test preset and ends with one line: passed, failed, skipped.
define run_suite
	@status=0; ctest --preset $(1) --output-junit $(CURDIR)/$(2)/junit.xml || status=$$?; \
	bash .ci/test-summary $(2)/junit.xml || status=1; exit $$status
endef

all: build

# The product: the shell and its object modules.
build:
	@$(call setup,run)
	cmake --preset default
	cmake --build --preset default

# The shell alone, then started. The build is configured once; after that
# the build itself configures again when the CMake files change. However the
# shell ends, make ends quietly and says its status: traps keep the recipe
# waiting through a Ctrl-C or Ctrl-\ typed at the shell's prompt, which the
# whole foreground group gets. The newline first ends the prompt's line that
# Ctrl-D leaves the cursor on.
run:
	@$(call setup,run)
	@[ -f build/build.ninja ] || cmake --preset default
	cmake --build --preset shell
	@trap : INT QUIT; status=0; ./build/nautil || status=$$?; \
	printf '\nnautil ended with status %d\n' "$$status"

test:
	@$(call setup,test)
	cmake --preset default
	cmake --build --preset test
	$(call run_suite,default,build)

sanitize:
	@$(call setup,test)
	cmake --preset sanitize
	cmake --build --preset sanitize
	$(call run_suite,sanitize,build-sanitize)

# Everything built as a release is, at -O3: warnings are errors there too.
release:
	@$(call setup,test)
	cmake --preset release
	cmake --build --preset release

# Rewrites the product sources and headers as .clang-format says, the files
# that the style test checks, and names those it changed.
format:
	@$(call setup,test)
	cmake -DMODE=fix -DSOURCE_DIR=$(CURDIR) -DCLANG_FORMAT=$$(command -v clang-format) \
	      -P tests/docs/style_check.cmake

# The Debian source and binary packages, built from debian/ with
# dpkg-buildpackage -us -uc (the test suite included) in build-deb/.
deb:
	@$(call setup,test)
	bash packaging/build-deb build-deb

clean:
	rm -rf build build-sanitize build-release build-fuzz build-deb
