# The front door. `make demo` and `make test` set up, build and run everything.
RUBY      ?= ruby
BUILD     ?= build
ASAN      ?= build-asan
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
SO        := lib/tavor_kadro_core.so
RUBYTEST  := $(RUBY) -Ilib -Itest test/run.rb

.PHONY: all bootstrap build demo test test-ruby test-stress test-cpp asan-test bench fuzz leakcheck clean

all: build

bootstrap:
	@tools/bootstrap

build: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(RUBY) -Ilib examples/demo.rb

test: build test-ruby test-stress test-cpp

test-ruby:
	$(RUBYTEST)

# The module-function tests once more with GC.stress on (loops shortened).
test-stress:
	GC_STRESS=1 $(RUBYTEST)

test-cpp:
	@if [ -x $(BUILD)/kadro_cpp_tests ]; then $(BUILD)/kadro_cpp_tests --gtest_brief=1; fi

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

clean:
	rm -rf $(BUILD) $(ASAN) $(SO) demo-out
