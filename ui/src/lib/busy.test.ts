// The local screen's busy value: each action's steps, and steps that cannot follow.
import { describe, expect, it } from 'vitest';
import { busyAfter, type Busy, type BusyStep } from './busy';

describe('the busy value of the local screen', () => {
  it.each([
    ['a pick opens the picker', null, 'pick', 'pick'],
    ['a picked folder starts its scan', 'pick', 'picked', 'scan'],
    ['a cancelled picker ends the pick', 'pick', 'done', null],
    ['a rescan scans', null, 'rescan', 'scan'],
    ['a genre lookup', null, 'lookup', 'lookup'],
    ['an organise step', null, 'organize', 'organize'],
    ['an answer ends the scan', 'scan', 'done', null],
    ['an answer ends the lookup', 'lookup', 'done', null],
    ['an answer ends the organise step', 'organize', 'done', null],
    ['nothing starts while a scan runs', 'scan', 'lookup', 'scan'],
    ['a second pick while organising is no pick', 'organize', 'pick', 'organize'],
    ['a folder without a pick starts nothing', null, 'picked', null],
    ['a folder during a lookup changes nothing', 'lookup', 'picked', 'lookup'],
    ['done at rest stays at rest', null, 'done', null],
  ] as [string, Busy, BusyStep, Busy][])('%s', (_, before, step, after) => expect(busyAfter(before, step)).toBe(after));
});
