// The library folder of the fixture.
