# The front door. `make demo` and `make test` set up, build and run everything.
RUBY      ?= ruby
BUILD     ?= build
ASAN      ?= build-asan
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
SO        := lib/tavor_kadro_core.so
RUBYTEST  := $(RUBY) -Ilib -Itest test/run.rb
# Each test file in an interpreter of its own (a small heap makes GC.stress cheaper).
RUBYEACH  := $(RUBY) -Ilib -Itest test/each.rb

.PHONY: all bootstrap build demo test test-ruby test-gc test-cpp stress test-stress test-compact ruby33 test-ruby33 asan-test bench fuzz leakcheck clean \
        windows test-windows dist test-dist dist-repro

all: build

bootstrap:
	@tools/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(RUBY) -Ilib examples/demo.rb

# The whole suite, a GC.stress sample, the C++ tests: about a minute.
test: build test-ruby test-gc test-cpp

test-ruby:
	$(RUBYTEST)

# The suite again (loops shortened) with GC.stress on only while a library
# function runs, with the Ruby it calls back: young collections at every
# allocation, full ones on the first call of each function and every fourth.
test-gc:
	GC_STRESS=calls $(RUBYEACH)

# The long collector checks, run by CI: GC.stress around every whole test,
# then compaction verified and done at every full collection inside calls.
stress: build test-stress test-compact

test-stress:
	GC_STRESS=1 $(RUBYEACH)

test-compact:
	GC_COMPACT=1 GC_STRESS=calls $(RUBYEACH)

test-cpp:
	@if [ -x $(BUILD)/kadro_cpp_tests ]; then $(BUILD)/kadro_cpp_tests --gtest_brief=1; fi

# Ruby 3.3, built once from Debian 13's source and cached outside the checkout
# (tools/ruby33/build): the library built against it (what CMake found of an
# earlier Ruby forgotten), then the whole suite, the GC.stress sample and the
# compaction pass.
R33       ?= build-ruby33
ruby33: bootstrap
	@r=$$(tools/ruby33/build) && \
	cmake -S . -B $(R33) -U "Ruby_*" -DRuby_EXECUTABLE=$$r/bin/ruby -DKADRO_LIB_DIR=$(CURDIR)/$(R33)/lib \
	  -DKADRO_CPP_TESTS=OFF -DKADRO_BENCH=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null && \
	cmake --build $(R33) -j $(JOBS)

test-ruby33: ruby33
	@r=$$(tools/ruby33/build) && \
	set -x && \
	$$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/run.rb && \
	GC_STRESS=calls $$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/each.rb && \
	GC_COMPACT=1 GC_STRESS=calls $$r/bin/ruby -I$(R33)/lib -Ilib -Itest test/each.rb

# The whole suite against the AddressSanitizer/UBSan build.
asan-test: bootstrap
	@cmake -S . -B $(ASAN) -DKADRO_SANITIZE=ON -DKADRO_LIB_DIR=$(CURDIR)/$(ASAN)/lib -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)
	tools/asan-ruby test/run.rb
	@if [ -x $(ASAN)/kadro_cpp_tests ]; then $(ASAN)/kadro_cpp_tests --gtest_brief=1; fi

bench: build
	$(RUBY) -Ilib bench/run.rb

# The fuzz test at length: FUZZ_ROUNDS calls per function (FUZZ_SEED to vary).
FUZZ_ROUNDS ?= 20000
fuzz: build
	FUZZ_ROUNDS=$(FUZZ_ROUNDS) $(RUBYTEST) test/ruby/fuzz_test.rb
	GC_STRESS=1 FUZZ_ROUNDS=$$(( $(FUZZ_ROUNDS) / 200 )) $(RUBYTEST) test/ruby/fuzz_test.rb

# Every raising or failing path 100 000 times; resident memory must stay flat.
leakcheck: build
	$(RUBY) -Ilib tools/leakcheck.rb

# Windows x64: cross-built with MinGW-w64 against a Windows Ruby built from
# Debian's source (tools/win64/build-ruby, cached), run under Wine.
WIN_BUILD ?= build-win64
WINE      := tools/win64/wine
windows:
	@tools/win64/setup
	@ruby_prefix=$$(tools/win64/build-ruby) && \
	  cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	    -DKADRO_WIN_RUBY="$$ruby_prefix" -DKADRO_LIB_DIR=$(CURDIR)/$(WIN_BUILD)/lib \
	    -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

# The C++ tests as a Windows program, then the whole suite in the Windows
# Ruby, both under Wine (the GC.stress pass stays on Linux).
test-windows: windows
	$(WINE) $(WIN_BUILD)/kadro_cpp_tests.exe --gtest_brief=1
	@ruby_prefix=$$(tools/win64/build-ruby) && \
	  env -u RUBYOPT -u RUBYLIB $(WINE) "$$ruby_prefix/bin/ruby.exe" -I$(WIN_BUILD)/lib -Ilib -Itest test/run.rb

# The release bundle: every build above that this machine makes, gathered
# with a loader that picks the one for the running interpreter (tools/dist),
# and packed. One line per build: <make target>:<built library>:<platform>/<Ruby
# ABI version>, the last part naming the bundle's folder for that interpreter.
VERSION     := $(shell sed -n 's/.*kVersion\[\] = "\([^"]*\)".*/\1/p' src/entry/entry.cpp)
DIST        ?= dist/tavor_kadro_core-$(VERSION)
DIST_BUILDS := build:$(SO):x86_64-linux/3.1.0
DIST_BUILDS += ruby33:$(R33)/lib/tavor_kadro_core.so:x86_64-linux/3.3.0
DIST_BUILDS += windows:$(WIN_BUILD)/lib/tavor_kadro_core.so:x64-mingw32/3.1.0
# Linux arm64 (make arm64), with DIST_ARM64=1.
DIST_ARM64  ?= 0
DIST_BUILDS += $(if $(filter 1,$(DIST_ARM64)),arm64:build-arm64/lib/tavor_kadro_core.so:aarch64-linux/3.1.0)
dist: $(foreach b,$(DIST_BUILDS),$(firstword $(subst :, ,$(b))))
	@tools/dist/bundle $(DIST) $(DIST_BUILDS)

# The bundle unpacked outside the checkout and loaded by every interpreter here.
test-dist: dist
	KADRO_DIST=$(DIST).tar.gz KADRO_DIST_BUILDS="$(DIST_BUILDS)" $(RUBY) test/dist/bundle_test.rb

# Two fresh clones of the commit checked out, in folders of different names,
# each running `make dist`: the same bytes, binaries and archive (run by CI).
dist-repro:
	tools/dist/reproducible

clean:
	rm -rf $(BUILD) $(ASAN) $(R33) $(WIN_BUILD) $(SO) demo-out dist
